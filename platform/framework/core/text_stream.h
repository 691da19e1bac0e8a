// Line-oriented text files. Bytes are passed through as the file holds them: no
// character set is assumed or converted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/core/trusted_path.h"

namespace fw {

class TextOutputStream;

// Opens a regular file for reading (close-on-exec); -1 for anything else (a FIFO,
// device or folder, which could block or never end) and when it cannot be opened.
int OpenRegularFile(const std::string& path);
// The same for the name at `place`, never through a link there (ELOOP).
int OpenRegularFile(const TrustedPlace& place);

// Reads a regular file one line at a time. A line ends at LF, CR or CRLF; the ending is not
// part of the line. A final line without an ending is still a line; a file that
// ends with a line ending has no empty line after it.
class TextInputStream {
 public:
  // Nothing when the file cannot be opened for reading or is no regular file.
  static std::unique_ptr<TextInputStream> Open(const std::string& path);
  static std::unique_ptr<TextInputStream> Open(const TrustedPlace& place);
  ~TextInputStream();
  TextInputStream(const TextInputStream&) = delete;
  TextInputStream& operator=(const TextInputStream&) = delete;

  // The next line; the empty text at the end of the input.
  std::string ReadLine();
  // Same, into `line` (reusing its storage); false at the end of the input.
  bool ReadLine(std::string& line);
  // The rest of the input at once, line endings as they stand.
  std::string ReadAll();
  // True once every byte has been read (or after a read error, or Close). Named so
  // because EOF is a macro of <cstdio>.
  bool EndOfFile();
  // True when reading failed (as opposed to ending normally).
  bool ReadError() const { return read_error_; }
  // The file's size in bytes now.
  std::uint64_t Length() const;
  // Starts reading again at the first byte; false when the file cannot.
  bool Rewind();
  // Writes the rest of the input to `out`, which the caller commits; false when reading
  // failed (a failed write shows in `out`).
  bool WriteRestTo(TextOutputStream& out);
  // The ending of the line read last: "\n", "\r", "\r\n", or "" for a final line
  // without one.
  std::string_view LineEnding() const { return line_ending_; }
  void Close();

 private:
  explicit TextInputStream(int fd);
  bool Fill();  // refills the buffer; false at end of input

  int fd_ = -1;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool read_error_ = false;
  std::string_view line_ending_;
};

// Writes a file one line at a time; every line ends with LF. Writing is buffered.
// Failures are remembered: Failed() tells whether any write, flush, sync or close
// went wrong, so a caller can check once at the end.
class TextOutputStream {
 public:
  // Creates (or truncates) the file. Nothing when it cannot be created.
  static std::unique_ptr<TextOutputStream> Create(const std::string& path);

  // Writes into a new unnamed file in the folder of `path` (a named temporary file,
  // FolderItem::TemporaryNameFor, where the file system has no unnamed files); nothing reaches
  // `path` until Commit() succeeds, which makes replacing a file all-or-nothing, and
  // a crash part way leaves nothing behind. Destroying the stream without a successful
  // Commit() removes the new file. The path is resolved as TrustedPlace does, and all
  // is done through its open folder: nothing (errno EACCES) when a link or folder on the
  // way is another account's to change, or, for root, the file is another account's. A
  // new file is made 0600; a replaced file keeps its mode, and its group as far as this
  // process may give it (SetGroup). Nothing when an existing file may not be written:
  // neither the user's access nor a file marked read-only for everybody. A symbolic link
  // at `path` is followed: the file it points to is replaced, or made when it is not
  // there yet, and the link stays; nothing (errno ENOENT) when the link leads into a
  // folder that is not there.
  static std::unique_ptr<TextOutputStream> CreateReplacing(const std::string& path);
  // Same, but a new file gets `new_mode`, and a replaced file keeps its mode only as
  // far as `limit` allows (for copies, which must never be readable by more people
  // than their original).
  static std::unique_ptr<TextOutputStream> CreateReplacingLimited(const std::string& path,
                                                                  unsigned new_mode,
                                                                  unsigned limit);

  // Writes a new file that Commit() puts at `path` whole, only where nothing is: it
  // never replaces a file and never follows a link there (Commit() fails with EEXIST).
  // The file gets `mode`. The folder is reached as CreateReplacing reaches it.
  static std::unique_ptr<TextOutputStream> CreateNew(const std::string& path, unsigned mode);
  static std::unique_ptr<TextOutputStream> CreateNew(const TrustedPlace& place, unsigned mode);

  // For tests: false makes replacing and new-file writes take the named file beside the
  // target that a file system without unnamed files needs; true (the default) lets them
  // use unnamed files where there are.
  static void UseUnnamedFilesForTesting(bool use);

  ~TextOutputStream();
  TextOutputStream(const TextOutputStream&) = delete;
  TextOutputStream& operator=(const TextOutputStream&) = delete;

  // Gives the file being written the group `group` as far as this process may (root
  // any, another user one they belong to). Its owner and mode stay: nobody's file is
  // made another account's.
  void SetGroup(gid_t group);

  void WriteLine(std::string_view line);
  void Write(std::string_view text);
  bool Flush();
  // Flushes and forces the data to the disk.
  bool Sync();
  bool Close();
  // For a stream from CreateReplacing: flush, sync, name the new file and rename it
  // over the target; from CreateNew: flush, sync and link it at the target where
  // nothing is. False (target untouched) when any step failed.
  bool Commit();
  // Lets the file grow to `max_bytes` at most: a write past that writes nothing and
  // fails with EFBIG, and OverLimit() tells it was this limit.
  void LimitSize(std::uint64_t max_bytes) { limit_ = max_bytes; }
  bool OverLimit() const { return over_limit_; }
  bool Failed() const { return failed_; }
  // The system's error number of the first failure (ENOSPC for a full disk, ...); 0 when
  // nothing failed or the cause is not known.
  int ErrorNumber() const { return error_number_; }
  const std::string& path() const { return path_; }

 private:
  // A new file at `place` with `mode`, unnamed where the file system allows.
  static std::unique_ptr<TextOutputStream> CreateBeside(const TrustedPlace& place, unsigned mode,
                                                        bool replace);
  TextOutputStream(int fd, std::string path);
  TextOutputStream(int fd, const TrustedPlace& place, int folder, std::string temporary,
                   bool replace);
  bool WriteAll(const char* data, std::size_t size);
  // Records a failure and, for the first one, errno.
  void Fail();

  int fd_ = -1;
  std::string path_;  // the file being written; empty while it is unnamed
  // For a replacing or new-file stream: the target's folder (O_PATH), its name there, the
  // folder's path, and the name of the file being written there while it has one.
  int folder_ = -1;
  std::string target_;
  std::string folder_path_;
  std::string temporary_;
  std::string buffer_;
  bool failed_ = false;
  int error_number_ = 0;
  bool committed_ = false;
  bool replace_ = true;  // Commit() renames over the target, or links where nothing is
  // For a replacing stream: bytes written, and up to where their writeback was started.
  std::uint64_t written_ = 0;
  std::uint64_t writeback_started_ = 0;
  std::uint64_t limit_ = UINT64_MAX;
  bool over_limit_ = false;
};

}  // namespace fw
