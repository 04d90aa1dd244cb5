#pragma once
// The current directory, where every file a run writes or deletes lies.

// Waits until no other run holds the current directory, then holds it until
// the process ends: a run deletes temporary files that another run may be
// writing or about to read. Where the system cannot lock, runs go on
// unlocked.
void lock_current_dir();

// Waits until no run holds the current directory, then shares it with other
// readers until the process ends, so that what is read is never half a run's.
// Makes nothing on disk.
void wait_for_current_dir();

// Lets go of the directory that lock_current_dir or wait_for_current_dir
// holds, so that the next of them takes the current directory of its time.
void release_current_dir();

// Makes dir the current directory. False (errno set) when it cannot.
bool change_current_dir(const char* dir);

// True when the system would let this process make entries in the current
// directory.
bool current_dir_writable();

// True when sync_current_dir also puts the data of every file written here on
// stable storage, so that the files need no sync of their own.
#if defined(__linux__)
inline constexpr bool k_dir_sync_covers_file_data = true;
#else
inline constexpr bool k_dir_sync_covers_file_data = false;
#endif

// Puts the current directory's entries (creations, renames) on stable
// storage, and with k_dir_sync_covers_file_data the data of its files too.
// False when that cannot be made sure.
bool sync_current_dir();

// Puts the current directory's entries on stable storage, not the data of its
// files. False when that cannot be made sure.
bool sync_current_dir_entries();
