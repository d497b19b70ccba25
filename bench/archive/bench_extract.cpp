// Extraction of whole containers through FileTable::Load against the same archives decoded by
// libunarr alone, with peak memory measured in fresh processes.
//   bench_archive [benchmark options]
// Two data sets of more than 20 MB unpacked: "stored" (pack's stored archive of mixed files) and
// "compressed" (the largest compressed fixture's file block repeated under 100 names).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unarr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/ContainerWriter.h"
#include "archive/Crc32.h"
#include "archive/FileTable.h"

// Builds two archives in a temporary directory, each as a plain file and as a container, then
// times a full load of either form and measures the memory it takes. Timed loads run in this
// process and have their totals checked against what the generator counted. Peak memory comes from
// a child: the program starts itself again with a --peak argument, main does at most one load and
// prints its high-water mark, and the parent reads that from a pipe. The child finds its input on
// disk, so the parent must have written the files before it spawns.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct DataSet {
  fs::path archive;    // plain RAR archive
  fs::path container;  // the same, scrambled, with its trailer
  uint64_t archiveSize = 0;
  uint64_t unpackedSize = 0;
};

// 48 files of 512 KiB: text-like and random data, stored.
std::vector<uint8_t> StoredArchive(uint64_t& unpacked) {
  // The fixed seed gives the same bytes on each run. Even files repeat a nine-byte text, odd ones
  // are random; 48 × 524288 makes 25165824 bytes unpacked.
  std::mt19937 rng(1);
  std::vector<kes::ArchiveFile> files;
  for (int i = 0; i < 48; ++i) {
    std::vector<uint8_t> bytes(512 * 1024);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = (i & 1) ? uint8_t(rng()) : uint8_t("kestrane "[k % 9]);
    files.push_back({"data\\file" + std::to_string(i) + ".bin", std::move(bytes)});
    unpacked += files.back().bytes.size();
  }
  return kes::WriteStoredArchive(files);
}

// The compressed file block of filter-e8e9-delta.rar (204288 bytes unpacked) repeated 100 times.
std::vector<uint8_t> CompressedArchive(uint64_t& unpacked) {
  const std::vector<uint8_t> fixture = ReadFile(std::string(KES_SHARED_DIR) + "/fixtures/rar/filter-e8e9-delta.rar");
  // The offsets below hold for this exact file only, so another size, including 0 for a missing
  // file, ends the program.
  if (fixture.size() != 94301) {
    std::fprintf(stderr, "fixture filter-e8e9-delta.rar not found under %s\n", KES_SHARED_DIR);
    std::exit(1);
  }
  // The fixture is one file block between a 20-byte start and a 7-byte end block: header at 20 to
  // 61, packed data at 62 to 94293. Repeating those 94274 bytes 100 times gives an archive of 20 +
  // 9427400 + 7 = 9427427 bytes.
  const size_t block = 20, headSize = 42, end = 94294;
  std::vector<uint8_t> out(fixture.begin(), fixture.begin() + block);  // marker and main header
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> header(fixture.begin() + block, fixture.begin() + block + headSize);
    char name[11];
    // Ten characters and the terminator fill the buffer. Only the ten are copied, over a name of
    // the same length, so the header keeps its size.
    std::snprintf(name, sizeof name, "bsd%03d.exe", i);
    std::memcpy(header.data() + 32, name, 10);
    // RAR stores the low 16 bits of a CRC-32 over the header after the checksum field, low byte
    // first. The name lies in that range, so this must follow the memcpy.
    const uint32_t crc = kes::Crc32(std::span<const uint8_t>(header.data() + 2, header.size() - 2));
    header[0] = uint8_t(crc);
    header[1] = uint8_t(crc >> 8);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), fixture.begin() + block + headSize, fixture.begin() + end);
    unpacked += 204288;
  }
  out.insert(out.end(), fixture.begin() + end, fixture.end());  // end block
  return out;
}

// The path depends only on the temp directory and the user id, so a child that inherits the
// environment arrives at the same directory without being told.
const fs::path& WorkDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kes-bench-archive-" + std::to_string(getuid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

DataSet MakeDataSet(const std::string& kind) {
  DataSet set;
  set.archive = WorkDir() / (kind + ".rar");
  set.container = WorkDir() / (kind + ".dat");
  // The generators add to unpackedSize, so they rely on its starting at 0.
  const std::vector<uint8_t> archive = kind == "stored" ? StoredArchive(set.unpackedSize) : CompressedArchive(set.unpackedSize);
  set.archiveSize = archive.size();
  WriteFile(set.archive, archive);
  kes::WriteContainerFile(set.container.string(), "", archive);
  return set;
}

// The first call builds both sets, whichever kind is asked for; later calls return the same
// objects and write nothing.
const DataSet& Get(const std::string& kind) {
  static const DataSet stored = MakeDataSet("stored");
  static const DataSet compressed = MakeDataSet("compressed");
  return kind == "stored" ? stored : compressed;
}

// Our path: container file -> unscrambled archive -> block walk -> libunarr for compressed files.
uint64_t LoadWithFileTable(const DataSet& set) {
  kes::FileTable table;
  table.Load(set.container.string(), "");
  uint64_t total = 0;
  for (const auto& [name, bytes] : table.AllFiles()) total += bytes.size();
  return total;
}

// libunarr alone over the plain archive file, every file decoded into its own buffer and kept.
uint64_t LoadWithLibunarr(const DataSet& set) {
  ar_stream* stream = ar_open_file(set.archive.c_str());
  ar_archive* ar = stream ? ar_open_rar_archive(stream) : nullptr;
  if (!ar) std::abort();
  std::vector<std::vector<uint8_t>> files;
  uint64_t total = 0;
  // The loop ends in the same way at the end of the archive and at a header that cannot be parsed,
  // so a short read shows only as a smaller total, which Extract compares.
  while (ar_parse_entry(ar)) {
    files.emplace_back(ar_entry_get_size(ar));
    if (!ar_entry_uncompress(ar, files.back().data(), files.back().size())) std::abort();
    total += files.back().size();
  }
  ar_close_archive(ar);
  ar_close(stream);
  return total;
}

void Extract(benchmark::State& state, const std::string& kind, bool fileTable) {
  const DataSet& set = Get(kind);
  for (auto _ : state) {
    const uint64_t total = fileTable ? LoadWithFileTable(set) : LoadWithLibunarr(set);
    if (total != set.unpackedSize) state.SkipWithError("wrong unpacked size");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.unpackedSize));
  state.counters["archive_MB"] = double(set.archiveSize) / 1e6;
  state.counters["unpacked_MB"] = double(set.unpackedSize) / 1e6;
}

// Peak resident memory (VmHWM) of a fresh process that does one load, or nothing for "baseline".
double PeakMegabytes(const std::string& mode, const std::string& kind) {
  const std::string self = "/proc/self/exe";
  const std::string arg = "--peak=" + mode + ":" + kind;
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see the end of the
  // output and would hang.
  close(fds[1]);
  std::string out;
  char buf[256];
  // Draining the pipe before waitpid means the child cannot block on a full pipe while the parent
  // waits for it.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  // pid is valid only when the spawn succeeded, hence the order of the tests. A child that was
  // killed or returned non-zero also gives -1.
  if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // The child prints units of 1024 bytes and the result is in units of a million, so 50000 becomes
  // 51.2.
  return std::atof(out.c_str()) * 1024 / 1e6;
}

// VmHWM of this process in kB (per address space, so it starts fresh at exec).
long HighWaterKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void PeakMemory(benchmark::State& state, const std::string& kind, bool fileTable) {
  // Needed for more than the sizes: it puts the files on disk before the children look for them.
  const DataSet& set = Get(kind);
  double peak = 0, baseline = 0;
  for (auto _ : state) {
    peak = PeakMegabytes(fileTable ? "filetable" : "libunarr", kind);
    baseline = PeakMegabytes("baseline", kind);
  }
  state.counters["peak_MB"] = peak;
  state.counters["process_baseline_MB"] = baseline;
  // A reference figure that is reported, not enforced here: archive plus unpacked bytes plus 16
  // MiB. For the compressed set that is 9.43 + 20.43 + 16.78, about 46.6 MB.
  state.counters["limit_MB"] = double(set.archiveSize + set.unpackedSize) / 1e6 + 16 * 1.048576;
}

BENCHMARK_CAPTURE(Extract, stored_filetable, std::string("stored"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Extract, stored_libunarr, std::string("stored"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Extract, compressed_filetable, std::string("compressed"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Extract, compressed_libunarr, std::string("compressed"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakMemory, stored_filetable, std::string("stored"), true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakMemory, stored_libunarr, std::string("stored"), false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakMemory, compressed_filetable, std::string("compressed"), true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakMemory, compressed_libunarr, std::string("compressed"), false)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // This comes before benchmark::Initialize because the library does not know --peak, and the
  // check for unrecognized arguments would end the run with 1.
  if (argc == 2 && std::strncmp(argv[1], "--peak=", 7) == 0) {
    // Child of PeakMemory: the data sets already exist on disk.
    const std::string spec = argv[1] + 7;
    const std::string mode = spec.substr(0, spec.find(':'));
    const std::string kind = spec.substr(spec.find(':') + 1);
    DataSet set;
    set.archive = WorkDir() / (kind + ".rar");
    set.container = WorkDir() / (kind + ".dat");
    // For "baseline" neither test matches, and the figure printed is that of the process alone.
    if (mode == "filetable") LoadWithFileTable(set);
    if (mode == "libunarr") LoadWithLibunarr(set);
    std::printf("%ld\n", HighWaterKilobytes());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
