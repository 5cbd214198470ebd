#pragma once

#include "os/patterns/Singleton.h"

namespace engine::decoder
{

// The process-wide state of libmpg123 (linked with the program): initialises the library once, before the first
// MP3 decoder makes its handle, and releases it at process exit.
//
// Created by the first MP3 decoder through instance() (under the singleton's lock), deleted by the exit handler.
// Any thread may ask; the library's functions are then called without a lock, each MP3 decoder on its own handle.
class Mpg123Library : public os::patterns::Singleton<Mpg123Library>
{
    friend class os::patterns::Singleton<Mpg123Library>;

  public:
    Mpg123Library(const Mpg123Library&) = delete;
    Mpg123Library& operator=(const Mpg123Library&) = delete;

    // True once the library's initialisation succeeded; MP3 decoders refuse to open otherwise.
    [[nodiscard]] bool initialised() const noexcept { return initialised_; }

  private:
    // Initialises the library; a failure is logged ("FAILED TO INITIALIZE mpg123 library").
    Mpg123Library();
    // Releases the library when it was initialised.
    ~Mpg123Library();

    bool initialised_ = false;
};

} // namespace engine::decoder
