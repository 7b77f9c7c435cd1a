/*
 * Wraps SQLite's default file layer and registers the wrapper as the new default. Each open file
 * is a small header followed by the real layer's own file object, and calls on it are forwarded to
 * that object. Two calls do more: writes can be made to fail with SQLITE_FULL, and sleeps are
 * added up before they happen. The file functions reach the settings through one global pointer,
 * so only one wrapper object may exist at a time.
 */
#include "faulty_vfs.h"

#include <cstring>

namespace {

// SQLite hands the file functions nothing but the file, so this is their way to the object. It is
// null when no wrapper exists.
FaultyVfs* current = nullptr;

// A file of the real layer, placed right after this header in the memory SQLite gives xOpen.
struct WrappedFile {
    // Must stay the first member: SQLite sees only a sqlite3_file pointer, which is cast back to
    // this struct.
    sqlite3_file base;
    sqlite3_file* real;
};

// Valid only for files that went through FaultyVfs::open(), which sets the pointer.
sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<WrappedFile*>(file)->real;
}

// Frees nothing, because SQLite owns the memory of both the header and the real file.
int fileClose(sqlite3_file* file) {
    return real(file)->pMethods->xClose(real(file));
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
// The check comes before the real write, so a refused write leaves the file untouched. Truncating,
// syncing and shared memory keep working while the disk counts as full.
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (current && current->diskFull())
        return SQLITE_FULL;
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return real(file)->pMethods->xTruncate(real(file), size);
}
int fileSync(sqlite3_file* file, int flags) {
    return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int fileLock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* result) {
    return real(file)->pMethods->xCheckReservedLock(real(file), result);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, memory);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
// SQLite can read pages through this mapping instead of calling xRead.
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
    return real(file)->pMethods->xFetch(real(file), offset, amount, pointer);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
    return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
}

// Version 3 promises the shared memory and fetch functions. The forwarders call the real ones
// unchecked, so the real file must offer them too.
const sqlite3_io_methods methods{3,
                                 fileClose,
                                 fileRead,
                                 fileWrite,
                                 fileTruncate,
                                 fileSync,
                                 fileSize,
                                 fileLock,
                                 fileUnlock,
                                 fileCheckReservedLock,
                                 fileControl,
                                 fileSectorSize,
                                 fileDeviceCharacteristics,
                                 fileShmMap,
                                 fileShmLock,
                                 fileShmBarrier,
                                 fileShmUnmap,
                                 fileFetch,
                                 fileUnfetch};

// The real functions must receive their own sqlite3_vfs and not the wrapper, since they may read
// their own data from it.
sqlite3_vfs* realVfs(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

} // namespace

// A null name asks for the current default. The lookup has to come before the registration below,
// or it could find the wrapper itself.
FaultyVfs::FaultyVfs() : m_real(sqlite3_vfs_find(nullptr)) {
    current = this;
    // Version 2 adds xCurrentTimeInt64 and leaves out the system call functions of version 3.
    m_vfs.iVersion = 2;
    // SQLite allocates this many bytes per file. With a 16-byte header and a real file of 120
    // bytes it would be 136.
    m_vfs.szOsFile = int(sizeof(WrappedFile)) + m_real->szOsFile;
    m_vfs.mxPathname = m_real->mxPathname;
    m_vfs.zName = "faulty";
    m_vfs.pAppData = m_real;
    m_vfs.xOpen = &FaultyVfs::open;
    m_vfs.xDelete = [](sqlite3_vfs* vfs, const char* name, int syncDir) {
        return realVfs(vfs)->xDelete(realVfs(vfs), name, syncDir);
    };
    m_vfs.xAccess = [](sqlite3_vfs* vfs, const char* name, int flags, int* result) {
        return realVfs(vfs)->xAccess(realVfs(vfs), name, flags, result);
    };
    m_vfs.xFullPathname = [](sqlite3_vfs* vfs, const char* name, int size, char* out) {
        return realVfs(vfs)->xFullPathname(realVfs(vfs), name, size, out);
    };
    m_vfs.xDlOpen = [](sqlite3_vfs* vfs, const char* name) {
        return realVfs(vfs)->xDlOpen(realVfs(vfs), name);
    };
    m_vfs.xDlError = [](sqlite3_vfs* vfs, int size, char* out) {
        realVfs(vfs)->xDlError(realVfs(vfs), size, out);
    };
    m_vfs.xDlSym = [](sqlite3_vfs* vfs, void* handle, const char* symbol) {
        return realVfs(vfs)->xDlSym(realVfs(vfs), handle, symbol);
    };
    m_vfs.xDlClose = [](sqlite3_vfs* vfs, void* handle) { realVfs(vfs)->xDlClose(realVfs(vfs), handle); };
    m_vfs.xRandomness = [](sqlite3_vfs* vfs, int size, char* out) {
        return realVfs(vfs)->xRandomness(realVfs(vfs), size, out);
    };
    m_vfs.xSleep = &FaultyVfs::sleep;
    m_vfs.xCurrentTime = [](sqlite3_vfs* vfs, double* now) {
        return realVfs(vfs)->xCurrentTime(realVfs(vfs), now);
    };
    m_vfs.xGetLastError = [](sqlite3_vfs* vfs, int size, char* out) {
        return realVfs(vfs)->xGetLastError(realVfs(vfs), size, out);
    };
    m_vfs.xCurrentTimeInt64 = [](sqlite3_vfs* vfs, sqlite3_int64* now) {
        return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), now);
    };
    // The 1 makes it the default, so connections that name no file layer use it. All fields must
    // be filled in by now.
    sqlite3_vfs_register(&m_vfs, 1);
}

// Once the wrapper is removed from SQLite's list, the former default is first again.
FaultyVfs::~FaultyVfs() {
    sqlite3_vfs_unregister(&m_vfs);
    current = nullptr;
}

int FaultyVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapped = reinterpret_cast<WrappedFile*>(file);
    // The real file starts right behind the header, in the space reserved through szOsFile.
    wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
    // Cleared so that pMethods reads as null if the real open fails before setting it.
    std::memset(wrapped->real, 0, size_t(realVfs(vfs)->szOsFile));
    const int result = realVfs(vfs)->xOpen(realVfs(vfs), name, wrapped->real, flags, outFlags);
    // Without methods SQLite never calls xClose on the file.
    wrapped->base.pMethods = wrapped->real->pMethods ? &methods : nullptr;
    return result;
}

// Adds the time asked for, which can be less than the time really slept.
int FaultyVfs::sleep(sqlite3_vfs* vfs, int microseconds) {
    if (current)
        current->m_slept += microseconds;
    return realVfs(vfs)->xSleep(realVfs(vfs), microseconds);
}
