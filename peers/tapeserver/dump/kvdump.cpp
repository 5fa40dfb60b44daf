// kvdump: prints a backup stream or a media file of the Tape Server stand-in unit by unit:
// each unit's record chain (tag, name, flags, records) or data, the trailers' checks, the
// faults found and a summary. Exit 0 for a sound stream, 1 when it has faults or does not
// end, 2 for bad arguments or a file that cannot be read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peers/tapeserver/media_wire.h"
#include "peers/tapeserver/stream_check.h"

namespace {

// Serves both a request for help, on stdout with exit code 0, and any other stream, which means
// wrong usage and gives 2.
int Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kvdump [--summary] FILE\n"
               "  prints a backup stream, or a media file of the stand-in (a label unit and a\n"
               "  session's stream), unit by unit, then a summary of what was catalogued\n"
               "  --summary   the summary only\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

// Reads the whole file, skips a media label if there is one, and feeds the rest to the checker in
// unit-sized slices. The checker keeps the findings; everything printed after the loop is drawn
// from it.
int main(int argc, char** argv) {
  bool summary_only = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Arguments are handled in order, so --help wins over whatever follows it, but an earlier bad
    // argument has already ended the run with 2.
    if (std::strcmp(a, "--help") == 0) return Usage(stdout);
    if (std::strcmp(a, "--summary") == 0) {
      summary_only = true;
    } else if (a[0] == '-' && a[1] != 0) {
      // A lone "-" does not come here: its second character is the terminator, so it is taken as a
      // file name.
      std::fprintf(stderr, "kvdump: unknown option '%s'\n", a);
      return 2;
    } else if (path) {
      std::fprintf(stderr, "kvdump: more than one file: '%s'\n", a);
      return 2;
    } else {
      path = a;
    }
  }
  if (!path) {
    std::fprintf(stderr, "kvdump: no file given\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kvdump: cannot read '%s'\n", path);
    return 2;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  tapeserver::MediaLabel label;
  // The label decides what kind of file this is. If it does not decode, `at` stays 0 and the bytes
  // are checked as a bare stream from the beginning.
  if (tapeserver::MediaDecodeLabel(bytes.data(), bytes.size(), &label)) {
    std::printf("media file: session %u, job %u, pump '%s', %s, %llu stream bytes\n", label.session,
                label.job, label.pump.c_str(), tapeserver::MediaStateText(label.state),
                static_cast<unsigned long long>(label.bytes));
    at = tapeserver::kMediaLabelSize;
    // A wrong length is only reported. The check still covers the bytes the file really holds, and
    // the exit code depends on the checker alone.
    if (bytes.size() - at != label.bytes) {
      std::printf("the label says %llu stream bytes, the file holds %zu\n",
                  static_cast<unsigned long long>(label.bytes), bytes.size() - at);
    }
  }
  tapeserver::StreamChecker check;
  for (uint64_t unit = 0; at < bytes.size(); ++unit) {
    // The last slice may be shorter than a unit. It is still fed, so the checker knows of it, but
    // it gets no line: a file of two and a half units prints units 0 and 1.
    const size_t n = std::min(tapeserver::kStreamUnit, bytes.size() - at);
    check.Feed(bytes.data() + at, n);
    at += n;
    if (n == tapeserver::kStreamUnit && !summary_only)
      std::printf("unit %llu: %s\n", static_cast<unsigned long long>(unit), check.last_unit_text().c_str());
  }
  // Tells the checker that no more bytes follow; it has to come before the totals, faults and
  // verdict are read.
  check.Finish();
  std::printf("pump '%s': %llu units, %llu files (%llu failed), %llu data bytes in good files\n",
              tapeserver::StreamNameText(check.pump_name()).c_str(),
              static_cast<unsigned long long>(check.units()), static_cast<unsigned long long>(check.files()),
              static_cast<unsigned long long>(check.failed_files()),
              static_cast<unsigned long long>(check.data_bytes()));
  for (const tapeserver::StreamItem& it : check.items()) {
    // Items of other kinds are passed over, so only files that did not come out good are listed.
    if (it.kind != tapeserver::ItemKind::kFile || it.good()) continue;
    std::printf("failed file '%s': status %d, failures %Xh%s%s\n",
                tapeserver::StreamNameText(it.name).c_str(), it.status, it.failures,
                it.checksum_ok ? "" : ", checksum differs", it.bytes_ok ? "" : ", byte count differs");
  }
  for (const tapeserver::StreamFault& f : check.faults())
    std::printf("fault at unit %llu: %s\n", static_cast<unsigned long long>(f.unit), f.what.c_str());
  // "aborted" is a finer name for a stream that is not sound; both it and "not sound" exit with 1.
  const char* verdict = check.sound() ? "sound" : check.aborted() ? "aborted" : "not sound";
  std::printf("stream: %s\n", verdict);
  return check.sound() ? 0 : 1;
}
