#pragma once

#include <atomic>
#include <memory>
#include <utility>

// One process-wide value that a later layer or a test replaces, kept as a
// static of the class that reads it (the parser's registered source words,
// the search filter's source lookups, the system calls whose answers differ
// between kernels and file systems).
//
// The value is an immutable snapshot, replaced as a whole and swapped
// atomically: `current()` gives a shared pointer to it that stays valid and
// unchanged whatever is installed meanwhile, so code off the GUI thread takes
// that copy once and reads it for the length of its work. Until something is
// installed the hook holds the value its maker gives (made on the first read).
//
// A hook that holds a function is called like one:
//
//     SearchFilter::sourcePatterns(key)
//
// Tests change a hook for a scope with `StaticHook::Override`:
//
//     StaticHook<Fn>::Override upper(SearchFilter::sourceDisplayName, [](const QString& k) { return k.toUpper(); });
//     ...  // the previous value comes back when `upper` ends
template <class T>
class StaticHook {
public:
    using Value = T;

    // Constant-initialised, so a hook can be read from any static's
    // initialiser.
    constexpr explicit StaticHook(T (*makeDefault)()) noexcept : m_makeDefault(makeDefault) {}
    StaticHook(const StaticHook&) = delete;
    StaticHook& operator=(const StaticHook&) = delete;

    // The installed value (the default until something is installed).
    std::shared_ptr<const T> current() const
    {
        if (std::shared_ptr<const T> installed = m_installed.load(std::memory_order_acquire))
            return installed;
        std::shared_ptr<const T> none;
        const std::shared_ptr<const T> made = std::make_shared<const T>(m_makeDefault());
        // Another thread's default, made at the same time, may have won.
        if (m_installed.compare_exchange_strong(none, made, std::memory_order_acq_rel))
            return made;
        return none;
    }

    // Replaces the installed value as a whole; gives the previous one.
    std::shared_ptr<const T> install(T value) { return replace(std::make_shared<const T>(std::move(value))); }
    std::shared_ptr<const T> replace(std::shared_ptr<const T> value)
    {
        const std::shared_ptr<const T> previous = current();
        m_installed.store(std::move(value), std::memory_order_release);
        return previous;
    }

    template <class... Args>
    decltype(auto) operator()(Args&&... args) const
    {
        return (*current())(std::forward<Args>(args)...);
    }

    class Override;

private:
    T (*m_makeDefault)();
    mutable std::atomic<std::shared_ptr<const T>> m_installed;
};

// Installs a value for as long as it lives (or, given none, only keeps the
// one installed now), then puts back the value installed before (tests).
template <class T>
class StaticHook<T>::Override {
public:
    explicit Override(StaticHook& hook) : m_hook(hook), m_previous(hook.current()) {}
    Override(StaticHook& hook, T value) : m_hook(hook), m_previous(hook.install(std::move(value))) {}
    ~Override() { m_hook.replace(m_previous); }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    StaticHook& m_hook;
    std::shared_ptr<const T> m_previous;
};
