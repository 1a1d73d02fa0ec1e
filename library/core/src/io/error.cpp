/*
 * Holds the fixed text of the error kinds and writes it for Display and Debug. Each set of text is
 * one unbroken character block with parallel offset and length tables, indexed by the kind's
 * numeric value. The blocks and tables are bundled into two constants, one for names and one for
 * descriptions. The formatting functions fetch their text through as_str and debug_name and pass
 * it to the formatter.
 */
#include "core/src/io/error.hpp"

namespace zelk::core::io::error {

namespace {

// Names and descriptions in value order, each block cut at its offsets.
constexpr char NAME_BLOCK[] =
    "NotFoundPermissionDeniedConnectionRefusedConnectionResetHostUnreachableNetworkUn"
    "reachableConnectionAbortedNotConnectedAddrInUseAddrNotAvailableNetworkDownBroken"
    "PipeAlreadyExistsWouldBlockNotADirectoryIsADirectoryDirectoryNotEmptyReadOnlyFil"
    "esystemFilesystemLoopStaleNetworkFileHandleInvalidInputInvalidDataTimedOutWriteZ"
    "eroStorageFullNotSeekableQuotaExceededFileTooLargeResourceBusyExecutableFileBusy"
    "DeadlockCrossesDevicesTooManyLinksInvalidFilenameArgumentListTooLongInterruptedU"
    "nsupportedUnexpectedEofOutOfMemoryInProgressOtherUncategorized";
// Each offset is the previous offset plus the previous length, so changing one name shifts all
// later entries. Entry 1 starts at 8 with length 16, which cuts out "PermissionDenied".
constexpr u16 NAME_OFFSETS[] = {0,   8,   24,  41,  56,  71,  89,  106, 118, 127, 143,
                                154, 164, 177, 187, 200, 212, 229, 247, 261, 283, 295,
                                306, 314, 323, 334, 345, 358, 370, 382, 400, 408, 422,
                                434, 449, 468, 479, 490, 503, 514, 524, 529};
// Lengths are needed because the block has no separators or terminators between names.
constexpr u8 NAME_LENGTHS[] = {8,  16, 17, 15, 15, 18, 17, 12, 9,  16, 11, 10, 13, 10,
                               13, 12, 17, 18, 14, 22, 12, 11, 8,  9,  11, 11, 13, 12,
                               12, 18, 8,  14, 12, 15, 19, 11, 11, 13, 11, 10, 5,  13};

// The adjacent literals join into one string, so line breaks may fall inside a word, and the order
// must match the names.
constexpr char DESCRIPTION_BLOCK[] =
    "entity not foundpermission deniedconnection refusedconnection resethost unreacha"
    "blenetwork unreachableconnection abortednot connectedaddress in useaddress not a"
    "vailablenetwork downbroken pipeentity already existsoperation would blocknot a d"
    "irectoryis a directorydirectory not emptyread-only filesystem or storage mediumf"
    "ilesystem loop or indirection limit (e.g. symlink loop)stale network file handle"
    "invalid input parameterinvalid datatimed outwrite zerono storage spaceseek on un"
    "seekable filequota exceededfile too largeresource busyexecutable file busydeadlo"
    "ckcross-device link or renametoo many linksinvalid filenameargument list too lon"
    "goperation interruptedunsupportedunexpected end of fileout of memoryin progresso"
    "ther erroruncategorized error";
// Offsets run up to 730, which needs u16, while the longest description is 56 bytes and its length
// fits u8.
constexpr u16 DESCRIPTION_OFFSETS[] = {0,   16,  33,  51,  67,  83,  102, 120, 133, 147, 168,
                                       180, 191, 212, 233, 248, 262, 281, 319, 375, 400, 423,
                                       435, 444, 454, 470, 493, 507, 521, 534, 554, 562, 589,
                                       603, 619, 641, 662, 673, 695, 708, 719, 730};
constexpr u8 DESCRIPTION_LENGTHS[] = {16, 17, 18, 16, 16, 19, 18, 13, 14, 21, 12, 11, 21, 21,
                                      15, 14, 19, 38, 56, 25, 23, 12, 9,  10, 16, 23, 14, 14,
                                      13, 20, 8,  27, 14, 16, 22, 21, 11, 22, 13, 11, 11, 19};

// Adding a kind without extending this table stops the build; the check covers the number of
// entries, not their values.
static_assert(sizeof NAME_OFFSETS / sizeof NAME_OFFSETS[0] == ERROR_KIND_COUNT);
// Elements are one byte, so sizeof is already the entry count.
static_assert(sizeof DESCRIPTION_LENGTHS == ERROR_KIND_COUNT);

}  // namespace

// constinit guarantees constant initialisation, so the tables are ready before any dynamic
// initialiser runs.
constinit const KindText KIND_NAMES{NAME_BLOCK, NAME_OFFSETS, NAME_LENGTHS};
constinit const KindText KIND_DESCRIPTIONS{DESCRIPTION_BLOCK, DESCRIPTION_OFFSETS,
                                           DESCRIPTION_LENGTHS};

fmt::Result fmt_display(const ErrorKind& k, fmt::Formatter& f) { return f.write_str(as_str(k)); }
fmt::Result fmt_debug(const ErrorKind& k, fmt::Formatter& f) { return f.write_str(debug_name(k)); }

}  // namespace zelk::core::io::error
