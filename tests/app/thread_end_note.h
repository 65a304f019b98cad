#pragma once
// Tells a test that a thread it does not own has ended. Armed from code that runs on that thread,
// the note is called once the thread's function has returned: whatever the thread was still going
// to do is done by then, so a report that has not come by then never comes.
//
// A pthread key's destructor, not a thread_local one: MinGW's runs thread_local destructors after
// their storage is gone, while key destructors run on the ending thread before a join returns.
#include <pthread.h>

#include <functional>
#include <utility>

class ThreadEndNote {
public:
    // Arms the calling thread's note (replacing one armed before on it). Only for threads that end
    // before what the note touches is gone; never for the test's own thread.
    static void arm(std::function<void()> onEnd) {
        delete static_cast<Note*>(pthread_getspecific(key()));
        pthread_setspecific(key(), new Note(std::move(onEnd)));
    }

private:
    using Note = std::function<void()>;

    static pthread_key_t key() {
        static const pthread_key_t created = [] {
            pthread_key_t k{};
            pthread_key_create(&k, &call);
            return k;
        }();
        return created;
    }
    static void call(void* armed) {
        Note* note = static_cast<Note*>(armed);
        if (*note) (*note)();
        delete note;
    }
};
