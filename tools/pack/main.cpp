// kestrane-pack: builds, lists and extracts containers (a scrambled RAR archive with its trailer,
// alone or appended to a host executable). Listing and extraction go through the engine's own
// FileTable, so they read a container exactly as the engine does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ContainerWriter.h"
#include "archive/Crc32.h"
#include "archive/FileTable.h"
#include "archive/RarReader.h"
#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "../ToolFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  kestrane-pack pack DIR -o OUT [--host EXE]\n"
    "      Stores every file under DIR in a RAR 2.9 archive (names relative to DIR, '\\' separators),\n"
    "      scrambles it and writes it with its trailer to OUT, appended to a copy of EXE if given.\n"
    "      The files' times are their modification times, or SOURCE_DATE_EPOCH (seconds) when that\n"
    "      environment variable is set, so that builds can be reproduced byte for byte.\n"
    "  kestrane-pack wrap ARCHIVE.rar -o OUT [--host EXE] [--no-check]\n"
    "      The same with an archive made elsewhere (compressed or solid RAR 2.9 archives). The archive\n"
    "      is first extracted in memory as the engine would; --no-check skips that.\n"
    "  kestrane-pack list CONTAINER\n"
    "      Prints size, CRC-32 and name of every file in the container.\n"
    "  kestrane-pack extract CONTAINER DIR\n"
    "      Writes every file of the container under DIR ('\\' separators become folders).\n"
    "  kestrane-pack --help\n"
    "Exit status: 0 on success, 1 on bad input or a failed operation, 2 on bad usage.\n";

// Thrown for a malformed command line. It does not derive from std::exception, so main's two
// handlers stay distinct: this one prints the usage text and gives status 2, while other failures
// give status 1.
struct UsageError {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw kes::Error(message); }

std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (const std::string error = kes::tools::ReadRegularFile(path.string(), bytes); !error.empty())
    Fail("Cannot read " + path.string() + ": " + error);
  return bytes;
}

// Names the engine would read back differently, or that extract refuses: why, or nothing.
std::optional<std::string> NameProblem(std::string_view name, size_t storedLength) {
  if (storedLength > 1023) return "longer than 1023 bytes (the engine cuts it)";
  if (name.size() < storedLength) return "holds a zero byte (the engine cuts it there)";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "has a \"..\" part (extract refuses it)";
    start = end + 1;
  }
  return std::nullopt;
}

// Options shared by pack and wrap: one input, -o OUT, optional --host EXE and --no-check.
struct WriteArgs {
  // A folder for Pack, an archive file for Wrap.
  std::string input;
  std::string out;
  // Empty means that no --host was given.
  std::string host;
  bool check = true;
};

// Options and the input may come in any order, and a repeated option keeps its last value. With
// allowNoCheck false, "--no-check" falls through to the unknown option branch, which is how pack
// refuses it.
WriteArgs ParseWriteArgs(const std::vector<std::string>& args, bool allowNoCheck) {
  WriteArgs w;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--host") {
      // The next argument is consumed whatever it looks like, so "-o -x" names an output called
      // "-x".
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      (a == "-o" ? w.out : w.host) = args[++i];
    } else if (allowNoCheck && a == "--no-check") {
      w.check = false;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError{"unknown option " + a};
    } else if (w.input.empty()) {
      w.input = a;
    } else {
      throw UsageError{"unexpected argument " + a};
    }
  }
  if (w.input.empty()) throw UsageError{"missing input"};
  if (w.out.empty()) throw UsageError{"missing -o OUT"};
  return w;
}

int Pack(const std::vector<std::string>& args) {
  const WriteArgs w = ParseWriteArgs(args, false);
  const fs::path root(w.input);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) Fail(w.input + " is not a folder");

  std::map<std::string, fs::path> byName;  // archive name -> file
  std::map<std::string, std::string> byLowerName;
  const fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) Fail("Cannot list " + w.input + ": " + ec.message());
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(st)) {
      // Followed only to a regular file inside the folder; every other link is skipped.
      std::error_code linkError;
      const fs::path target = fs::canonical(it->path(), linkError);
      const fs::path rel = linkError ? fs::path() : target.lexically_relative(canonicalRoot);
      const bool inside = !linkError && !rel.empty() && *rel.begin() != "..";
      if (!inside || !fs::is_regular_file(target, linkError)) {
        std::fprintf(stderr, "kestrane-pack: skipping the link %s: %s\n", it->path().c_str(),
                     linkError ? linkError.message().c_str()
                               : inside ? "not a regular file" : "it leads out of the folder");
        continue;
      }
    } else if (!fs::is_regular_file(st)) {
      continue;
    }
    if (fs::exists(w.out) && fs::equivalent(it->path(), w.out)) continue;
    std::string name = it->path().lexically_relative(root).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    if (const auto problem = NameProblem(name, name.size()))
      Fail("Cannot pack " + it->path().string() + ": its name " + *problem);
    const std::string lower = kes::NormaliseFileName(name);
    if (auto [at, fresh] = byLowerName.emplace(lower, name); !fresh) {
      if (at->second == name) Fail("Two files give the same name " + name + " (a '\\' in a file name is a separator)");
      Fail("Names differ only in case (the engine would keep one): " + at->second + ", " + name);
    }
    byName.emplace(name, it->path());
  }
  if (ec) Fail("Cannot list " + w.input + ": " + ec.message());

  std::optional<int64_t> fixedTime;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    if (end == epoch || *end != '\0' || value < 0) Fail(std::string("SOURCE_DATE_EPOCH is not a time: ") + epoch);
    fixedTime = value;
  }
  std::vector<kes::ArchiveFile> files;
  files.reserve(byName.size());
  uint64_t total = 0;
  for (const auto& [name, path] : byName) {
    struct stat st {};
    const int64_t seconds = fixedTime ? *fixedTime : stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
    files.push_back({name, ReadWholeFile(path), kes::ToDosTime(seconds)});
    total += files.back().bytes.size();
  }
  const std::vector<uint8_t> archive = kes::WriteStoredArchive(files);
  kes::WriteContainerFile(w.out, w.host, archive);
  std::printf("%s: %zu files, %llu bytes\n", w.out.c_str(), files.size(), static_cast<unsigned long long>(total));
  return 0;
}

int Wrap(const std::vector<std::string>& args) {
  const WriteArgs w = ParseWriteArgs(args, true);
  const std::vector<uint8_t> archive = ReadWholeFile(w.input);
  if (archive.size() < sizeof kes::kRarMarker ||
      !std::equal(std::begin(kes::kRarMarker), std::end(kes::kRarMarker), archive.begin()))
    Fail(w.input + " is not a RAR 2.9 archive (no RAR marker at its start)");
  if (w.check) {
    try {
      kes::FileTable table;
      kes::ExtractArchive(archive, table);
      kes::WalkArchive(archive, [&](const kes::RarFileHeader& h) {
        if (h.type != kes::kRarFileHeader) return;
        const uint64_t nameAt = h.blockStart + 32 + ((h.flags & 0x0100) ? 8 : 0);
        const uint16_t stored = static_cast<uint16_t>(archive[h.blockStart + 26] | archive[h.blockStart + 27] << 8);
        const size_t available = std::min<size_t>(stored, archive.size() - std::min<size_t>(nameAt, archive.size()));
        const std::string_view raw(reinterpret_cast<const char*>(archive.data()) + nameAt, available);
        // With the Unicode flag the zero byte ends the plain form of the name, as intended.
        const std::string_view name = raw.substr(0, raw.find('\0'));
        if (const auto problem = NameProblem(name, (h.flags & 0x0200) ? name.size() : stored))
          Fail(w.input + ": the name " + kes::NormaliseFileName(name.substr(0, 1023)) + " " + *problem);
      });
    } catch (const kes::Error& e) {
      Fail(w.input + ": " + e.what());
    }
  }
  kes::WriteContainerFile(w.out, w.host, archive);
  return 0;
}

void LoadContainer(kes::FileTable& table, const std::string& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec)) || !fs::exists(path, ec)) Fail(path + ": no such file");
  try {
    table.Load(path, path);
  } catch (const kes::Error& e) {
    Fail(path + ": " + e.what());
  }
}

// Control characters as \xNN, so that a name cannot move the terminal's cursor or hide a line.
std::string Printable(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError{"list takes one CONTAINER"};
  kes::FileTable table;
  LoadContainer(table, args[0]);
  uint64_t total = 0;
  std::printf("%12s  %-8s  %s\n", "Size", "CRC-32", "Name");
  for (const auto& [name, bytes] : table.AllFiles()) {
    std::printf("%12zu  %08X  %s\n", bytes.size(), kes::Crc32(bytes), Printable(name).c_str());
    total += bytes.size();
  }
  std::printf("%zu files, %llu bytes\n", table.AllFiles().size(), static_cast<unsigned long long>(total));
  return 0;
}

// The relative path of an archive name, or nothing if it would leave the target folder.
std::optional<fs::path> SafeRelativePath(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return std::nullopt;
  fs::path path;
  size_t start = 0;
  // The test is <= so that a name ending in a separator runs once more with an empty part. As end
  // is at most name.size(), start finally becomes name.size() + 1 and the loop ends.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") path /= part;
    start = end + 1;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

// Creates the folders of rel under root, refusing to pass through a symbolic link.
void MakeFolders(const fs::path& root, const fs::path& rel) {
  fs::path at = root;
  for (const fs::path& part : rel) {
    at /= part;
    std::error_code ec;
    // symlink_status describes the link itself; plain status would follow it and report the
    // target. A missing entry gives a "not found" status, which passes the three tests below and
    // leads to creation.
    const fs::file_status st = fs::symlink_status(at, ec);
    if (fs::is_symlink(st)) Fail("Refusing to write through the symbolic link " + at.string());
    if (fs::is_directory(st)) continue;
    if (fs::exists(st)) Fail("Cannot create folder " + at.string() + ": a file is in the way");
    // create_directory also returns false, without an error, when the folder already exists, so
    // only false together with ec is a failure.
    if (!fs::create_directory(at, ec) && ec) Fail("Cannot create folder " + at.string() + ": " + ec.message());
  }
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // O_NOFOLLOW makes open fail if the last component is a symbolic link. MakeFolders covers the
  // components before it, so it has to run first.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail("Cannot write " + path.string() + ": " + std::strerror(errno));
  size_t done = 0;
  // write may take fewer bytes than asked: of 100 bytes it may accept 60, and the next pass then
  // sends 40 from offset 60. An interrupted call is simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close may overwrite errno before the message is built.
      const int error = errno;
      close(fd);
      Fail("Cannot write " + path.string() + ": " + std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (close(fd) != 0) Fail("Cannot write " + path.string() + ": " + std::strerror(errno));
}

int Extract(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError{"extract takes CONTAINER and DIR"};
  kes::FileTable table;
  LoadContainer(table, args[0]);
  const fs::path root(args[1]);

  // Check every name before writing anything.
  std::map<fs::path, const std::vector<uint8_t>*> files;
  for (const auto& [name, bytes] : table.AllFiles()) {
    const auto rel = SafeRelativePath(name);
    if (!rel) Fail("Refusing to extract \"" + name + "\": the name would leave " + args[1]);
    // Only pointers to the table's bytes are kept, so table must stay alive and unchanged until
    // the last file is written.
    files[*rel] = &bytes;
  }
  // A name that is the folder of another name is a folder entry.
  std::set<fs::path> folders;
  for (const auto& [rel, bytes] : files)
    for (fs::path p = rel.parent_path(); !p.empty(); p = p.parent_path()) folders.insert(p);

  std::error_code ec;
  if (!fs::is_directory(root, ec) && !fs::create_directories(root, ec))
    Fail("Cannot create folder " + args[1] + (ec ? ": " + ec.message() : ""));
  size_t written = 0;
  for (const auto& [rel, bytes] : files) {
    // An empty entry such as "a" beside "a/b" only creates the folder. If it held data, file and
    // folder would need the same path, so that is an error.
    if (folders.count(rel)) {
      if (!bytes->empty()) Fail("\"" + rel.generic_string() + "\" is both a file and a folder");
      MakeFolders(root, rel);
      continue;
    }
    MakeFolders(root, rel.parent_path());
    WriteFile(root / rel, *bytes);
    ++written;
  }
  std::printf("%zu files written to %s\n", written, args[1].c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kes::SetLogToStderr(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Must be a copy: the erase below shifts the elements, and a reference would then show the next
  // argument.
  const std::string command = args[0];
  args.erase(args.begin());
  try {
    if (command == "pack") return Pack(args);
    if (command == "wrap") return Wrap(args);
    if (command == "list") return List(args);
    if (command == "extract") return Extract(args);
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kestrane-pack: %s\n\n%s", e.message.c_str(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrane-pack: %s\n", e.what());
    return 1;
  }
}
