#pragma once

#include <functional>
#include <utility>

namespace os::thread
{

// A named thread that runs one bound function.
//
// There is no join: the owner clears the thread's running flag, wakes it, waits on a semaphore that the thread posts
// as its last act, and only then deletes the thread object. An owner waits for that post only when start() or
// startWith() returned true: a thread that could not be created never posts.
class ThreadIf
{
public:
    // The routine the system thread runs; its argument is the one given to startWith().
    using StartRoutine = unsigned (*)(void* argument);

    virtual ~ThreadIf() = default;
    // startWith() with the thread object itself as the argument and the standard start routine.
    virtual bool start() = 0;
    // Creates the system thread running `routine(argument)`; false when it could not be created.
    virtual bool startWith(void* argument, StartRoutine routine) = 0;
    // 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest, 5 time critical. Other values are stored only.
    virtual void setPriority(int priority) = 0;

    // Binds the function the standard start routine calls. Assign before start().
    void bind(std::function<void()> function) { function_ = std::move(function); }
    template <class Object, class Argument>
    void bind(Object* object, void (Object::*member)(Argument), Argument argument)
    {
        function_ = [object, member, argument]() { (object->*member)(argument); };
    }
    template <class Object>
    void bind(Object* object, void (Object::*member)())
    {
        function_ = [object, member]() { (object->*member)(); };
    }

protected:
    std::function<void()> function_;
};

} // namespace os::thread
