/*
 * Opens the run's output file through AppendFile with an exclusive lock, records its size at open,
 * and for UTF-8 runs first scans an existing non-empty file with FirstNonUtf8Byte, refusing one
 * that is not wholly UTF-8. Append passes the Text's code page 936 bytes through, or converts them
 * to UTF-8, and hands them to the locked AppendFile; Sync flushes it. Every FileError from
 * AppendFile becomes a one-line message through CannotText and Reported, which also carries the
 * flag for a cut-back that failed. An OutputFile exists only through a successful Open, so Append
 * and Sync always work on an opened file.
 */
#include "qinghua/app/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <istream>
#include <system_error>

#include "qinghua/app/translation.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/text.h"

namespace qh {
namespace {

// Returns "cannot STEP NAME: REASON" for the steps the file operations name.
std::string CannotText(std::string_view step, const std::string& name, const std::string& reason) {
  // Each known step gets a whole pattern of its own, so a translation can word and order the step,
  // path and reason freely; for example "write to", "/dev/full" and "No space left on device" give
  // "cannot write to /dev/full: No space left on device".
  const char* pattern = step == "open"       ? Tr("cannot open {1}: {2}")
                        : step == "inspect"  ? Tr("cannot inspect {1}: {2}")
                        : step == "lock"     ? Tr("cannot lock {1}: {2}")
                        : step == "write to" ? Tr("cannot write to {1}: {2}")
                        : step == "flush"    ? Tr("cannot flush {1}: {2}")
                                             : nullptr;
  // Any other step falls back to a generic pattern with the step as its first placeholder, so an
  // unexpected step still gives a message, with the step's words left untranslated.
  if (pattern == nullptr) return Fill(Tr("cannot {1} {2}: {3}"), {step, name, reason});
  return Fill(pattern, {name, reason});
}

// Turns a FileError into what callers see: the message names the path and the system's reason, and
// cutBackFailed carries over so the caller knows the file may end inside the failed text.
AppendError Reported(const FileError& error, const std::string& name) {
  return {.message = CannotText(error.step, name, error.reason.message()),
          .fileMayEndInsideText = error.cutBackFailed};
}

// Returns success when a UTF-8 run may append to the file at `path`, that is when every byte it holds is
// UTF-8 (an empty file included); else why it must not.
Status HoldsUtf8Alone(const std::filesystem::path& path) {
  // Binary mode keeps newline translation from changing the bytes or their offsets.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Error(Fill(Tr("cannot read {1} to check that it holds UTF-8 alone"), {Utf8FromPath(path)}));
  }
  const std::optional<std::int64_t> offset = FirstNonUtf8Byte(in);
  // bad() rather than fail(): reading to the end sets failbit and eofbit as a matter of course,
  // while badbit means a read error, after which the scan's answer cannot be relied on.
  if (in.bad()) {
    return Error(Fill(Tr("cannot read {1} to check that it holds UTF-8 alone"), {Utf8FromPath(path)}));
  }
  // No offset means every byte was UTF-8, so appending is allowed.
  if (!offset) return {};
  return Error(
      Fill(Tr("{1} is not UTF-8 text (byte {2} is not UTF-8), most likely code page 936 from a run in gbk; "
              "UTF-8 appended to it would make a file of two encodings: convert it first with "
              "iconv -f gbk -t utf-8, or choose another file, or --encoding gbk"),
           {Utf8FromPath(path), GroupThousands(*offset)}));
}

}  // namespace

// Matched without regard to case, so "GBK" and "Utf8" are taken; anything else, the empty string
// included, is an error that quotes the value.
Result<OutputEncoding> ParseEncoding(std::string_view value) {
  if (EqualsIgnoringCase(value, "gbk")) return OutputEncoding::kGbk;
  if (EqualsIgnoringCase(value, "utf-8") || EqualsIgnoringCase(value, "utf8")) return OutputEncoding::kUtf8;
  return Error(Fill(Tr("'{1}' is not an encoding: expected gbk or utf-8"), {value}));
}

// Every value other than kUtf8 is named gbk, and both names are ones ParseEncoding accepts.
std::string_view EncodingName(OutputEncoding encoding) {
  return encoding == OutputEncoding::kUtf8 ? "utf-8" : "gbk";
}

std::optional<std::int64_t> FirstNonUtf8Byte(std::istream& in) {
  // The well-formed sequences of the Unicode standard (table 3-7): no overlong forms, no surrogates, nothing
  // above U+10FFFF.
  std::int64_t offset = 0;
  std::int64_t start = 0;                 // where the sequence in progress began
  int pending = 0;                        // continuation bytes it still needs
  unsigned char low = 0x80, high = 0xBF;  // the range of its next byte
  // Read in 64 KiB chunks; the sequence state lives outside the buffer, so a sequence split across
  // two chunks is still checked as one.
  char buffer[1 << 16];
  // Goes on while a read fills the buffer or a short last read still delivered bytes; a read that
  // delivers nothing ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const std::streamsize count = in.gcount();
    for (std::streamsize i = 0; i < count; ++i, ++offset) {
      const auto byte = static_cast<unsigned char>(buffer[i]);
      if (pending > 0) {
        // A continuation byte out of range makes the whole sequence bad, so the offset of its lead
        // byte is returned, not this byte's; for E0 80 the answer is the E0.
        if (byte < low || byte > high) return start;
        --pending;
        // Only the first continuation byte can have a narrowed range; every later one is 80 to BF.
        low = 0x80;
        high = 0xBF;
        continue;
      }
      // Outside a sequence this byte starts one (or is ASCII), and any later failure in it reports
      // this offset.
      start = offset;
      if (byte < 0x80) continue;
      // C0 and C1 are left out because they could only start overlong two-byte forms.
      if (byte >= 0xC2 && byte <= 0xDF) {
        pending = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        pending = 2;
        // E0 needs a second byte of at least A0, which shuts out overlong three-byte forms; ED
        // allows at most 9F, which shuts out the surrogates.
        if (byte == 0xE0) low = 0xA0;
        if (byte == 0xED) high = 0x9F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        pending = 3;
        // F0 needs at least 90 against overlong four-byte forms; F4 allows at most 8F, so nothing
        // goes above U+10FFFF.
        if (byte == 0xF0) low = 0x90;
        if (byte == 0xF4) high = 0x8F;
      } else {
        // Here fall stray continuation bytes 80 to BF and the bytes C0, C1 and F5 to FF, none of
        // which may start a sequence.
        return start;
      }
    }
    // Stops once the stream reports its end instead of trying one more read.
    if (in.eof()) break;
  }
  // A sequence still missing bytes at the end counts as cut off; for "ok" followed by E6 83 the
  // answer is 2, where it began.
  if (pending > 0) return start;
  return std::nullopt;
}

bool IsStandardOutput(const std::filesystem::path& path) {
  return path == "-";
}

Result<OutputFile> OutputFile::Open(const std::filesystem::path& path, OutputEncoding encoding) {
  // Standard output skips the path checks, the lock argument and the size query: its size counts
  // as 0, so it is never scanned for UTF-8.
  if (IsStandardOutput(path)) {
    return OutputFile(Tr("standard output"), AppendFile::StandardOutput(), encoding, 0);
  }
  // Checked after "-" so that an empty path gets its own message rather than a system error.
  if (path.empty()) return Error(Tr("cannot open an empty path"));
  Result<AppendFile, FileError> opened = AppendFile::Open(path, FileLock::kExclusive);
  if (!opened.ok()) {
    // A lock held elsewhere shows up as resource_unavailable_try_again, which is reported as
    // another run on the same file rather than as a system reason.
    if (opened.error().reason == std::errc::resource_unavailable_try_again) {
      return Error(Fill(Tr("another qinghua run is appending to {1}"), {Utf8FromPath(path)}));
    }
    return Error(Reported(opened.error(), Utf8FromPath(path)).message);
  }
  // Looked at once the file is locked, so that no other run can append in between.
  std::error_code error;
  // A device such as /dev/full is not a regular file, so its size counts as 0 and it is not
  // scanned.
  const bool regular = std::filesystem::is_regular_file(path, error);
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
  // An error from the size query also counts as 0, which skips the UTF-8 check instead of failing
  // the open.
  const std::int64_t sizeAtOpen = regular && !error ? static_cast<std::int64_t>(size) : 0;
  if (encoding == OutputEncoding::kUtf8 && sizeAtOpen > 0) {
    // The opened AppendFile goes out of scope on this return; the tests expect the refused file
    // unchanged and openable again afterwards.
    if (Status utf8 = HoldsUtf8Alone(path); !utf8.ok()) return utf8.error();
  }
  return OutputFile(Utf8FromPath(path), *std::move(opened), encoding, sizeAtOpen);
}

// The count returned is what went to the file, which under UTF-8 is the length of the converted
// text, not of the Text's code page 936 bytes.
Result<std::int64_t, AppendError> OutputFile::Append(const Text& text) {
  const auto append = [this](std::string_view bytes) -> Result<std::int64_t, AppendError> {
    if (const FileStatus appended = file_.Append(bytes); !appended.ok()) {
      return Reported(appended.error(), name_);
    }
    return static_cast<std::int64_t>(bytes.size());
  };
  if (encoding_ == OutputEncoding::kGbk) return append(text.view());
  return append(Utf8FromText(text));
}

// Empty when the lock was taken; otherwise the lock failure's message gets the consequence added,
// so the caller can show it as a warning while the run goes on.
std::string OutputFile::LockWarning() const {
  const std::optional<FileError>& failure = file_.lockFailure();
  if (!failure) return {};
  return Fill(Tr("{1}; appending unlocked, so a second run could append at the same time"),
              {Reported(*failure, name_).message});
}

AppendStatus OutputFile::Sync() {
  // A failed flush is reported in the same message form as a failed write.
  if (const FileStatus synced = file_.Sync(); !synced.ok()) return Reported(synced.error(), name_);
  return {};
}

}  // namespace qh
