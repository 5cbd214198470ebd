#pragma once

#include "base/primitives/String.h"

namespace os::tools
{

// A new GUID as text, built on libuuid: 36 lower-case characters in groups 8-4-4-4-12 joined by '-', no braces
// (the form track-data containers store). Any thread.
class Uuid
{
  public:
    // Creates a new GUID and keeps its text.
    Uuid();
    virtual ~Uuid() = default;

    // A copy of the text.
    [[nodiscard]] String text() const { return text_; }

  private:
    String text_{""};
};

} // namespace os::tools
