#pragma once

namespace os::thread
{

// The lock embedded in most engine objects; recursive for its owning thread.
class CriticalSectionIf
{
public:
    virtual ~CriticalSectionIf() = default;
    virtual void enter() = 0;
    virtual void leave() = 0;
};

// Enters a critical section for the lifetime of the guard.
class ScopedCriticalSection
{
public:
    explicit ScopedCriticalSection(CriticalSectionIf& section)
        : section_(section)
    {
        section_.enter();
    }
    ~ScopedCriticalSection() { section_.leave(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSectionIf& section_;
};

} // namespace os::thread
