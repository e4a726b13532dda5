// The lists' files: plain, gzip-compressed (input's gzip source) or zip
// archives (libarchive), told apart by their first bytes; the archivers'
// formats that nodelists also came in are refused by theirs.
//
// libarchive is loaded when a zip is first read, as systemd loads it: it
// brings in libxml2 and ICU, whose 30 MiB of mappings every run would
// otherwise carry, on machines where the address space may be limited.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "input/gzip.h"
#include "input/input.h"
#include "lists/lists.h"
#include "lists/parse.h"

namespace mirstat {

namespace {

// A list file passes through here as a stream. readListFile opens it, peeks at its first bytes and
// picks one of three readers, each of which pushes decoded blocks through ListBytes into a parser
// from parse.h. The readers share one PeekedFile and get the file's bytes through readPeeked, so
// the peeked bytes are neither lost nor doubled. readNodelist and readEchoList finish the parser
// only when the whole file was read, and hand back an emptied list on failure.
constexpr size_t kBlockSize = size_t{64} << 10;
// At least 7, since the LHA test looks at bytes[6], and no less than the longest magic below.
constexpr size_t kMagicLength = 8;
constexpr char kNodelistMember[] = "NODELIST";

// The formats of archivers that are recognised and not read.
struct RefusedFormat {
  const char* name;
  unsigned char magic[6];
  // How many bytes of `magic` count: a shorter one is padded with zeros, which must not be
  // compared.
  size_t length;
};
constexpr RefusedFormat kRefusedFormats[] = {
    {"a RAR archive", {'R', 'a', 'r', '!', 0x1A, 0x07}, 6},
    {"an ARJ archive", {0x60, 0xEA}, 2},
    {"a 7-Zip archive", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, 6},
};

// The size test comes first, so that a file shorter than the magic never matches by the zeros that
// fill the rest of the head.
bool startsWith(const unsigned char* bytes, size_t size, const unsigned char* magic, size_t length) {
  return size >= length && std::memcmp(bytes, magic, length) == 0;
}

// What the first bytes say the file is, when it is one that is not read;
// nullptr for plain text, gzip and zip.
const char* refusedFormatOf(const unsigned char* bytes, size_t size) {
  for (const RefusedFormat& format : kRefusedFormats) {
    if (startsWith(bytes, size, format.magic, format.length)) return format.name;
  }
  // ARC: a Ctrl-Z, then the first member's method, 1 to 11 (PAK's 10 and
  // 11 included); a Ctrl-Z that ends an empty list is followed by nothing.
  if (size >= 2 && bytes[0] == 0x1A && bytes[1] >= 1 && bytes[1] <= 11) return "an ARC archive";
  // LHA: "-lh5-" or "-lz4-" after the header's size and checksum.
  if (size >= 7 && bytes[2] == '-' && bytes[3] == 'l' && (bytes[4] == 'h' || bytes[4] == 'z') &&
      bytes[6] == '-') {
    return "an LHA archive";
  }
  return nullptr;
}

// An archive without members begins with its end record instead of a local file header, so it too
// must be known as a zip and not be read as plain text.
bool isZip(const unsigned char* bytes, size_t size) {
  static const unsigned char kLocalFile[] = {'P', 'K', 0x03, 0x04};
  static const unsigned char kEmpty[] = {'P', 'K', 0x05, 0x06};
  static const unsigned char kSpanned[] = {'P', 'K', 0x07, 0x08};
  return startsWith(bytes, size, kLocalFile, 4) || startsWith(bytes, size, kEmpty, 4) ||
         startsWith(bytes, size, kSpanned, 4);
}

// The file and the first bytes read from it to tell its format: from a
// pipe they are gone once read, so readPeeked hands them out first.
struct PeekedFile {
  int fd = -1;
  unsigned char head[kMagicLength] = {};
  size_t size = 0;
  // How many of the `size` peeked bytes readPeeked has given out; once the two are equal it reads
  // from `fd`.
  size_t handedOut = 0;
};

// Behaves as read(2): the count read, 0 at the end, -1 with errno set. One call gives either
// peeked bytes or fresh ones, never both, so the first block may be as short as 8 bytes and
// callers must not take a short block for the end.
ssize_t readPeeked(void* context, void* buffer, size_t count) {
  PeekedFile& file = *static_cast<PeekedFile*>(context);
  if (file.handedOut < file.size) {
    const size_t n = std::min(count, file.size - file.handedOut);
    std::memcpy(buffer, file.head + file.handedOut, n);
    file.handedOut += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, count);
    // A read broken off by a signal is tried again; any other error goes to the caller with its
    // errno untouched.
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Returns false in every case, so that a reader can fill the failure and leave in one statement.
bool fail(Failure* failure, FailureKind kind, std::string text) {
  failure->kind = kind;
  failure->text = std::move(text);
  return false;
}

bool failSystem(Failure* failure, int error) {
  return fail(failure, FailureKind::kSystem, std::strerror(error));
}

// Where the decoded bytes go; `restart` forgets those fed so far.
struct ListBytes {
  std::function<void(std::string_view)> feed;
  // Needed only for a zip, where a member already fed may turn out not to be the list.
  std::function<void()> restart;
};

bool readPlain(PeekedFile& file, const ListBytes& into, Failure* failure) {
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (;;) {
    const ssize_t n = readPeeked(&file, block.get(), kBlockSize);
    if (n < 0) return failSystem(failure, errno);
    if (n == 0) return true;
    into.feed(std::string_view(block.get(), static_cast<size_t>(n)));
  }
}

bool readGzipped(PeekedFile& file, const ListBytes& into, Failure* failure) {
  GzipSource gzip;
  initGzipSource(gzip, &readPeeked, &file);
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (;;) {
    const ssize_t n = readGzip(&gzip, block.get(), kBlockSize);
    // A negative count has two causes: damaged data, which the source notes in `failure`, or a
    // failed read beneath it, which leaves kNone there and its reason in errno. The first must be
    // asked about before errno is believed.
    if (n < 0 && gzip.failure != GzipFailure::kNone) {
      return fail(failure, FailureKind::kData, gzipFailureText(gzip.failure));
    }
    if (n < 0) return failSystem(failure, errno);
    if (n == 0) return true;
    into.feed(std::string_view(block.get(), static_cast<size_t>(n)));
  }
}

// The types of the calls come from the header compiled against, the code from the library found at
// run time; both must be of the same major version, or the calls would be made through wrong
// types.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000,
              "libarchive 3 is libarchive.so.13");
constexpr char kArchiveLibrary[] = "libarchive.so.13";

// The calls made into libarchive, looked up once.
struct ArchiveCalls {
  // decltype only names the function's type and does not call it, so none of these members makes
  // the program link to libarchive.
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_free) readFree = nullptr;
  decltype(&archive_read_support_format_zip) supportZip = nullptr;
  decltype(&archive_read_set_read_callback) setReadCallback = nullptr;
  decltype(&archive_read_set_seek_callback) setSeekCallback = nullptr;
  decltype(&archive_read_set_callback_data) setCallbackData = nullptr;
  decltype(&archive_read_open1) open = nullptr;
  decltype(&archive_read_next_header) nextHeader = nullptr;
  decltype(&archive_read_data) readData = nullptr;
  decltype(&archive_error_string) errorString = nullptr;
  decltype(&archive_entry_filetype) entryFiletype = nullptr;
  decltype(&archive_entry_pathname) entryPathname = nullptr;
  std::string failure;  // when the library or a call is missing
};

template <typename Call>
void lookUp(void* library, const char* name, Call* call, std::string* failure) {
  *call = reinterpret_cast<Call>(::dlsym(library, name));
  // Only the first missing call is named; later ones leave the text as it is.
  if (*call == nullptr && failure->empty()) *failure = std::string(kArchiveLibrary) + " has no " + name;
}

const ArchiveCalls& archiveCalls() {
  // A static local, so the loading is done once, at the first zip, and a failure is remembered as
  // well: each later zip gets the same text without another try.
  static const ArchiveCalls calls = [] {
    ArchiveCalls found;
    // RTLD_NOW binds every symbol at once, so an unusable library fails here with a message and
    // not in the middle of an archive.
    void* library = ::dlopen(kArchiveLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      // Asked once and kept, since dlerror clears its message when it is called.
      const char* why = ::dlerror();
      found.failure = "zip archives need libarchive (apt-get install libarchive13): " +
                      std::string(why != nullptr ? why : kArchiveLibrary);
      return found;
    }
    lookUp(library, "archive_read_new", &found.readNew, &found.failure);
    lookUp(library, "archive_read_free", &found.readFree, &found.failure);
    lookUp(library, "archive_read_support_format_zip", &found.supportZip, &found.failure);
    lookUp(library, "archive_read_set_read_callback", &found.setReadCallback, &found.failure);
    lookUp(library, "archive_read_set_seek_callback", &found.setSeekCallback, &found.failure);
    lookUp(library, "archive_read_set_callback_data", &found.setCallbackData, &found.failure);
    lookUp(library, "archive_read_open1", &found.open, &found.failure);
    lookUp(library, "archive_read_next_header", &found.nextHeader, &found.failure);
    lookUp(library, "archive_read_data", &found.readData, &found.failure);
    lookUp(library, "archive_error_string", &found.errorString, &found.failure);
    lookUp(library, "archive_entry_filetype", &found.entryFiletype, &found.failure);
    lookUp(library, "archive_entry_pathname", &found.entryPathname, &found.failure);
    // Kept loaded for the rest of the run.
    return found;
  }();
  return calls;
}

// libarchive's reading of the file, through the peeked bytes.
struct ZipInput {
  PeekedFile* file = nullptr;
  // libarchive is given a pointer into this block and no copy, so the block must stay alive and
  // unchanged until the next read callback.
  std::unique_ptr<char[]> block{new char[kBlockSize]};
  // The errno of a failed read, 0 while there was none.
  int readError = 0;
};

// A failed read is kept here and said by archiveFailure.
la_ssize_t readZipInput(struct archive*, void* context, const void** buffer) {
  ZipInput& input = *static_cast<ZipInput*>(context);
  *buffer = input.block.get();
  const ssize_t n = readPeeked(input.file, input.block.get(), kBlockSize);
  if (n < 0) {
    input.readError = errno;
    return ARCHIVE_FATAL;
  }
  // A count of 0 tells libarchive that the file has ended.
  return n;
}

// Only for a regular file, whose peeked bytes are read again from where
// they are.
la_int64_t seekZipInput(struct archive*, void* context, la_int64_t offset, int whence) {
  const ZipInput& input = *static_cast<ZipInput*>(context);
  const off_t at = ::lseek(input.file->fd, static_cast<off_t>(offset), whence);
  return at < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(at);
}

// Owns the libarchive handle and frees it on every way out of readZipped. The handle is null when
// libarchive could not make one, which the caller has to test before using it.
struct Archive {
  explicit Archive(const ArchiveCalls& calls) : call(calls), handle(calls.readNew()) {}
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() {
    if (handle != nullptr) call.readFree(handle);
  }
  const ArchiveCalls& call;
  struct archive* handle;
};

bool archiveFailure(const Archive& archive, const ZipInput& input, Failure* failure) {
  // The read error goes first: libarchive knows only that its callback failed, and a failing disk
  // or pipe would otherwise be reported as a bad archive.
  if (input.readError != 0) return failSystem(failure, input.readError);
  const char* text = archive.call.errorString(archive.handle);
  return fail(failure, FailureKind::kData,
              text != nullptr ? std::string("zip archive: ") + text : std::string("corrupt zip archive"));
}

// Whether the member's name, past its folders, starts with `prefix` in any
// case.
bool namedFor(const char* path, std::string_view prefix) {
  // An empty prefix would match every name; here it matches none, so an archive read without one
  // must hold a single file.
  if (path == nullptr || prefix.empty()) return false;
  std::string_view name(path);
  // Both slashes part folders, as archives made on DOS may hold either: of `LISTS\nodelist.123`
  // the name compared is `nodelist.123`.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the member's name is raised to upper case, so `prefix` must be given in capitals, as
    // kNodelistMember is.
    if (std::toupper(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

bool readMember(const Archive& archive, const ZipInput& input, const ListBytes& into, Failure* failure) {
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (;;) {
    const la_ssize_t n = archive.call.readData(archive.handle, block.get(), kBlockSize);
    // Every negative status fails the read, ARCHIVE_WARN included, since a list with doubtful
    // bytes in it is not to be kept.
    if (n < 0) return archiveFailure(archive, input, failure);
    if (n == 0) return true;
    into.feed(std::string_view(block.get(), static_cast<size_t>(n)));
  }
}

// The member named for `prefix`, else the only file. A first file is read
// as it comes, since a pipe cannot be read twice, and forgotten when a
// member named for the list or a second file follows it.
bool readZipped(PeekedFile& file, bool regularFile, std::string_view prefix, const ListBytes& into,
                Failure* failure) {
  // Declared before the Archive below and so destroyed after it: libarchive holds pointers to this
  // input until its handle is freed.
  ZipInput input;
  input.file = &file;
  if (regularFile) {
    if (::lseek(file.fd, 0, SEEK_SET) < 0) return failSystem(failure, errno);
    // The file is back at its start, so the peeked bytes will be read from it again; marking them
    // as handed out keeps readPeeked from giving them twice. A pipe skips this and gets them from
    // the head.
    file.handedOut = file.size;
  }
  const ArchiveCalls& call = archiveCalls();
  if (!call.failure.empty()) return fail(failure, FailureKind::kSystem, call.failure);
  Archive archive(call);
  if (archive.handle == nullptr) return failSystem(failure, ENOMEM);
  call.supportZip(archive.handle);
  call.setReadCallback(archive.handle, readZipInput);
  // Without a seek callback libarchive reads the zip as a stream from front to back, which is all
  // that a pipe allows.
  if (regularFile) call.setSeekCallback(archive.handle, seekZipInput);
  call.setCallbackData(archive.handle, &input);
  if (call.open(archive.handle) != ARCHIVE_OK) return archiveFailure(archive, input, failure);
  uint64_t files = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = call.nextHeader(archive.handle, &entry);
    if (status == ARCHIVE_EOF) break;
    // The statuses fall as they get worse: a warning still yields a usable entry, while anything
    // below it ends the reading.
    if (status < ARCHIVE_WARN) return archiveFailure(archive, input, failure);
    // Folders and other entries that are not regular files are neither read nor counted.
    if (call.entryFiletype(entry) != AE_IFREG) continue;
    if (namedFor(call.entryPathname(entry), prefix)) {
      // Drops what an earlier member has fed. With README and then NODELIST.123, README's lines
      // are already in the parser and would otherwise stay in the list.
      into.restart();
      return readMember(archive, input, into, failure);
    }
    // Only the first file is read; later ones are just counted, and the loop goes on because one
    // named for the list may still come. Three files with no match leave `files` at 3 and only the
    // first one fed.
    if (files++ == 0 && !readMember(archive, input, into, failure)) return false;
  }
  if (files == 1) return true;
  into.restart();
  if (files == 0) return fail(failure, FailureKind::kData, "a zip archive that holds no file");
  std::string text = "a zip archive of " + std::to_string(files) + " files";
  if (!prefix.empty()) text += ", none of them named " + std::string(prefix) + ".*";
  return fail(failure, FailureKind::kData, text + ": extract the list from it first");
}

// Tells the format and hands the file to its reader. The refused formats and the compressions that
// are not read are tested before gzip and zip; whatever matches nothing is taken for plain text,
// so a new format has to be tested above that last line.
bool readListFile(const std::string& path, std::string_view memberPrefix, const ListBytes& into,
                  Failure* failure) {
  FileDescriptor open;
  do {
    open.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  } while (!open.open() && errno == EINTR);
  if (!open.open()) return failSystem(failure, errno);
  struct stat info;
  if (::fstat(open.get(), &info) != 0) return failSystem(failure, errno);
  PeekedFile file;
  file.fd = open.get();
  // A pipe may give fewer bytes than asked, say 3 and then 5, so reading goes on until the head is
  // full or the file ends. A file shorter than the head leaves `size` below kMagicLength, which
  // the format tests respect.
  while (file.size < kMagicLength) {
    const ssize_t n = readPeeked(&file, file.head + file.size, kMagicLength - file.size);
    if (n < 0) return failSystem(failure, errno);
    if (n == 0) break;
    file.size += static_cast<size_t>(n);
    // Keeps the next turn on the file itself: were handedOut behind `size`, readPeeked would copy
    // the head's own bytes back into it.
    file.handedOut = file.size;
  }
  // Rewinds to the first peeked byte, so that the reader chosen below sees the file from its
  // start.
  file.handedOut = 0;
  const std::string_view head(reinterpret_cast<const char*>(file.head), file.size);
  if (const char* format = refusedFormatOf(file.head, file.size)) {
    return fail(failure, FailureKind::kCompressor, std::string(format) + ": extract the list from it first");
  }
  if (const char* program = unreadCompression(head)) {
    return fail(failure, FailureKind::kCompressor,
                "compressed with " + std::string(program) + ": decompress it first");
  }
  if (startsWith(file.head, file.size, kGzipMagic, sizeof kGzipMagic))
    return readGzipped(file, into, failure);
  if (isZip(file.head, file.size))
    return readZipped(file, S_ISREG(info.st_mode), memberPrefix, into, failure);
  return readPlain(file, into, failure);
}

std::string countOf(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Failure readNodelist(const std::string& path, Nodelist* list) {
  NodelistParser parser;
  startNodelist(parser, list);
  ListBytes into;
  into.feed = [&](std::string_view bytes) { feedNodelist(parser, bytes); };
  // Starts the parser anew together with the list, so that no unfinished line, zone or net of a
  // dropped member reaches into the next one.
  into.restart = [&] { startNodelist(parser, list); };
  Failure failure;
  if (!readListFile(path, kNodelistMember, into, &failure)) {
    *list = Nodelist();
    // Blocks fed before the failure have already left entries in the list, hence the emptying: a
    // caller never sees half a list.
    return failure;
  }
  // Only now is a last line without its LF read, and the list sorted and rid of duplicates, which
  // findNode's binary search relies on.
  finishNodelist(parser);
  return failure;
}

Failure readEchoList(const std::string& path, EchoList* list) {
  EchoListParser parser;
  startEchoList(parser, list);
  ListBytes into;
  into.feed = [&](std::string_view bytes) { feedEchoList(parser, bytes); };
  into.restart = [&] { startEchoList(parser, list); };
  Failure failure;
  // No member name is known for an echo list, so a zip of one must hold exactly one file.
  if (!readListFile(path, "", into, &failure)) {
    *list = EchoList();
    return failure;
  }
  finishEchoList(parser);
  return failure;
}

// Stops at the first file that fails and names it in `failedPath`, which is otherwise left alone.
// Malformed or cut lines do not fail a list: they become at most one warning per file.
Failure readLists(const std::vector<std::string>& nodelists, const std::vector<std::string>& echolists,
                  Lists* lists, std::vector<ListWarning>* warnings, std::string* failedPath) {
  auto warn = [&](const std::string& path, const ListCounts& counts) {
    std::string text = listWarning(counts);
    if (!text.empty()) warnings->push_back({path, std::move(text)});
  };
  for (const std::string& path : nodelists) {
    // Kept in the order given, which decides between lists: findNode searches them in turn and the
    // first that holds the address wins.
    Nodelist& list = lists->nodelists.lists.emplace_back();
    Failure failure = readNodelist(path, &list);
    if (!failure.ok()) {
      *failedPath = path;
      return failure;
    }
    warn(path, list.counts);
  }
  for (const std::string& path : echolists) {
    EchoList& list = lists->echolists.lists.emplace_back();
    Failure failure = readEchoList(path, &list);
    if (!failure.ok()) {
      *failedPath = path;
      return failure;
    }
    warn(path, list.counts);
  }
  return Failure();
}

// Empty when there is nothing to warn of, which readLists takes as no warning. With 2 malformed
// lines and 1 cut it gives "2 malformed lines passed over, 1 line longer than ... bytes cut".
std::string listWarning(const ListCounts& counts) {
  std::string text;
  if (counts.malformed > 0)
    text = countOf(counts.malformed, "malformed line", "malformed lines") + " passed over";
  if (counts.cut > 0) {
    if (!text.empty()) text += ", ";
    text += countOf(counts.cut, "line", "lines") + " longer than " + std::to_string(kLongestListLine) +
            " bytes cut";
  }
  return text;
}

}  // namespace mirstat
