// Where mirstat-export's data goes, and the check that it is none of the
// logs.
//
// Standard output and the descriptors named /dev/stdout, /dev/stderr or
// /dev/fd/N are written directly, whatever they lead to, and so is an
// existing file that is not a regular file (/dev/null, a FIFO). A regular
// file, new or old, is written as an unnamed file in its folder (O_TMPFILE),
// which is linked in and renamed over it once complete: a run ended at any
// moment before that, SIGKILL included, leaves nothing behind. Where the file
// system refuses unnamed files, a named temporary file takes its place, and
// every signal that would end the program removes it first. A symbolic
// link's target is replaced, not the link. The file that replaces an old
// one has its permission bits and, where the run may give them (as
// install -o and -g would: root any, another user a group of its own), its
// owner and group; it is a new file, so hard links to the old one keep the
// old contents.
#ifndef MIRSTAT_RUN_OUTPUT_FILE_H_
#define MIRSTAT_RUN_OUTPUT_FILE_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_descriptor.h"

namespace mirstat {

// Until finishOutput puts it in place, the output is unfinished: its
// destructor closes it and removes its temporary file, leaving the target
// as it was.
struct OutputFile {
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  std::string name;       // for messages: the path, or "standard output"
  int fd = -1;            // where the data goes: `owned`'s, or a named descriptor
  FileDescriptor owned;   // what the run opened
  bool unnamed = false;   // written as an O_TMPFILE file, linked in at the end
  std::string target;     // the regular file that the data replaces
  std::string temporary;  // the named temporary file, while there is one
};

enum class TemporaryKind {
  kUnnamedFirst,  // O_TMPFILE, or a named file where it is refused
  kNamed,         // always a named file (what the tests use to reach that path)
};

// Opens the output named by `path` ("-" is standard output); its failure
// is the output's (part kOutput). `output->name` is set either way.
Failure openOutput(const std::string& path, OutputFile* output,
                   TemporaryKind kind = TemporaryKind::kUnnamedFirst);

// Puts the written data in place: the temporary file is synced, and linked
// in or renamed over its target.
Failure finishOutput(OutputFile& output);

// Removes the named temporary file, if there is one; safe in a signal
// handler and in the new-handler, which end the program next.
void removeOutputTemporary();

// A file told by its device and inode. `known` is false where a path names
// no file (yet), or the output is a FIFO or a character device, which may be
// one of the inputs harmlessly.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// The file that openOutput(`path`) would write, through symbolic links and
// named descriptors, found without opening anything.
FileIdentity identityOfOutput(const std::string& path);

// The file that an input path names: "-" is standard input.
FileIdentity identityOfInput(const std::string& path);

// The index of the first of `paths` (inputs, as identityOfInput reads them)
// that is the file `file`, hard and symbolic links included; -1 when none is.
long findSameFile(const FileIdentity& file, const std::vector<std::string>& paths);

// A descriptor that we open is kept above standard error: started with
// standard output or error closed, it would otherwise take their number.
// `*fd` is moved above them, or closed when that fails.
Failure keepAboveStandardStreams(FileDescriptor* fd);

// A log open for reading: standard input, which stays open, or a file of
// its own.
struct OpenLog {
  int fd = -1;
  FileDescriptor owned;
};

// Opens a log read-only; "-" is standard input as it stands, at its
// current offset, while `standardInputOpen` (descriptor 0 was open when
// the run began).
Failure openLog(const std::string& path, bool standardInputOpen, OpenLog* log);

}  // namespace mirstat

#endif  // MIRSTAT_RUN_OUTPUT_FILE_H_
