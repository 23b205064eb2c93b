#pragma once

#include "platform/LibraryFunctions.h"

#include <QString>
#include <archive.h>
#include <archive_entry.h>

namespace Vorel {

// What the archive listing and the extraction call of the archive library.
#define VOREL_ARCHIVE_FUNCTIONS(X)                                                                 \
    X(archive_entry_filetype)                                                                      \
    X(archive_entry_gname)                                                                         \
    X(archive_entry_hardlink)                                                                      \
    X(archive_entry_hardlink_utf8)                                                                 \
    X(archive_entry_mtime)                                                                         \
    X(archive_entry_pathname)                                                                      \
    X(archive_entry_pathname_utf8)                                                                 \
    X(archive_entry_perm)                                                                          \
    X(archive_entry_set_perm)                                                                      \
    X(archive_entry_size)                                                                          \
    X(archive_entry_strmode)                                                                       \
    X(archive_entry_uname)                                                                         \
    X(archive_error_string)                                                                        \
    X(archive_read_add_passphrase)                                                                 \
    X(archive_read_close)                                                                          \
    X(archive_read_data_block)                                                                     \
    X(archive_read_data_skip)                                                                      \
    X(archive_read_free)                                                                           \
    X(archive_read_new)                                                                            \
    X(archive_read_next_header)                                                                    \
    X(archive_read_open_fd)                                                                        \
    X(archive_read_support_filter_all)                                                             \
    X(archive_read_support_format_all)                                                             \
    X(archive_write_close)                                                                         \
    X(archive_write_data_block)                                                                    \
    X(archive_write_disk_new)                                                                      \
    X(archive_write_disk_set_options)                                                              \
    X(archive_write_finish_entry)                                                                  \
    X(archive_write_free)                                                                          \
    X(archive_write_header)

VOREL_FUNCTION_TABLE(ArchiveFunctions, VOREL_ARCHIVE_FUNCTIONS)

// The archive library, opened the first time an archive is listed or extracted rather
// than linked: with its compression, XML and access-list libraries it maps some 700 KiB
// into every start, where a pane never opens an archive. Resolved once and kept for the
// process; null when it is missing. Any thread.
const ArchiveFunctions *archiveFunctions();

// What a listing or an extraction reports when the library is missing.
QString missingArchiveLibraryMessage();

} // namespace Vorel
