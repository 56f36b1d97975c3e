#pragma once

#include <pthread.h>

// A mutex that spins a little before it sleeps (glibc's adaptive kind), for
// locks held for a few instructions by many threads at once: a waiter that
// sleeps on such a lock costs its owner a wake-up system call on every
// unlock. Meets Lockable, so it goes with std::lock_guard, std::unique_lock
// and std::condition_variable_any.
class AdaptiveMutex {
public:
    AdaptiveMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~AdaptiveMutex() { pthread_mutex_destroy(&m_mutex); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};
