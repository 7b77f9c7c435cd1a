#pragma once

#include <sqlite3.h>

#include <atomic>

// SQLite's default file layer with two things added for the tests, made the process's default while the
// object lives (create it before any connection opens, destroy it after the last one closed):
//  - it adds up the time SQLite sleeps while waiting for another connection's lock, the only way the
//    journal can hold a turn of the event loop on a lock;
//  - writes fail as on a full disk while told so.
class FaultyVfs {
public:
    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs&) = delete;
    FaultyVfs& operator=(const FaultyVfs&) = delete;

    void setDiskFull(bool full) { m_diskFull = full; }
    bool diskFull() const { return m_diskFull; }
    // Microseconds slept waiting for locks since the last call.
    long long takeSleptMicroseconds() { return m_slept.exchange(0); }

private:
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
    static int sleep(sqlite3_vfs* vfs, int microseconds);

    sqlite3_vfs m_vfs{};
    sqlite3_vfs* m_real = nullptr;
    std::atomic<bool> m_diskFull = false;
    std::atomic<long long> m_slept = 0;
};
