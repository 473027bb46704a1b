/*
 * Implements the shared test helpers: binary file reads and writes, a glibc-only stream that stops
 * serving bytes after a fixed budget, and a shell runner that captures a command's output into
 * files. TempDir gives each test its own directory under the system temp path, and run and
 * have_tool both work inside such a directory.
 */
#include "test_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // Copying rdbuf reads the file to its end in binary mode, keeping NUL bytes and line ends as
    // they are.
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

#if defined(__GLIBC__)
namespace {

// State behind one failing stream, owned by the stream through its cookie: pos is the read
// position, served counts every byte handed out so far across seeks, and good_bytes caps that
// count.
struct FailingFile {
    Bytes bytes;
    std::size_t good_bytes = 0;
    std::size_t pos = 0;
    std::size_t served = 0;
};

ssize_t failing_read(void* cookie, char* buffer, std::size_t size) {
    auto& file = *static_cast<FailingFile*>(cookie);
    // Once the budget is spent every read fails, even at a position already read, which models a
    // file that cannot be read a second time.
    if (file.served >= file.good_bytes) return -1;
    // The read size is the least of the request, the bytes left after pos and the budget left; a
    // pos at or past the end gives 0, taken as end of file. With 8 bytes and a budget of 3, a read
    // of 4 from 0 returns 3 and the next returns -1.
    std::size_t n = std::min({size, file.bytes.size() - std::min(file.pos, file.bytes.size()),
                              file.good_bytes - file.served});
    std::memcpy(buffer, file.bytes.data() + file.pos, n);
    file.pos += n;
    file.served += n;
    return static_cast<ssize_t>(n);
}

int failing_seek(void* cookie, off64_t* offset, int whence) {
    auto& file = *static_cast<FailingFile*>(cookie);
    // The base is 0, the current position or the size for SEEK_SET, SEEK_CUR and SEEK_END; a seek
    // past the end is allowed, and reads there return 0.
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(file.pos)
                                                                : static_cast<off64_t>(file.bytes.size());
    // The seek hook must write the resulting position back through offset.
    if (base + *offset < 0) return -1;
    file.pos = static_cast<std::size_t>(base + *offset);
    *offset = base + *offset;
    return 0;
}

int failing_close(void* cookie) {
    // Closing the stream frees the state, so callers release it with fclose alone.
    delete static_cast<FailingFile*>(cookie);
    return 0;
}

}  // namespace

std::FILE* file_failing_after(const Bytes& bytes, std::size_t good_bytes) {
    auto* file = new FailingFile{bytes, good_bytes};
    std::FILE* stream = fopencookie(file, "rb", {failing_read, nullptr, failing_seek, failing_close});
    // When fopencookie fails the stream never took the state, so it is freed here.
    if (!stream) delete file;
    return stream;
}
#else
std::FILE* file_failing_after(const Bytes&, std::size_t) { return nullptr; }
#endif

std::string quote(const std::string& text) {
    std::string out = "'";
    // Each single quote becomes '\'' (close the quoted run, add an escaped quote, reopen), so any
    // text reaches the shell as one literal word.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

RunResult run(const std::filesystem::path& dir, const std::string& command) {
    auto out_path = dir / ".stdout";
    auto err_path = dir / ".stderr";
    // The command runs from dir with stdin at /dev/null and both output streams sent to hidden
    // files in dir; quoting keeps spaces in the paths intact.
    std::string line = "cd " + quote(dir.string()) + " && " + command + " >" + quote(out_path.string()) + " 2>" +
                       quote(err_path.string()) + " </dev/null";
    int raw = std::system(line.c_str());
    RunResult result;
    // A normal exit gives its exit code; death by a signal gives 128 plus the signal number, as
    // shells report it.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    // The capture files are removed so later listings of dir show only what the command made.
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

bool have_tool(const char* tool) {
    TempDir dir;
    // command -v succeeds only when the shell can find the tool, so a status of 0 means it is
    // present.
    return run(dir.path, std::string("command -v ") + tool).status == 0;
}

TempDir::TempDir() {
    std::random_device seed;
    // The name carries a number from random_device, so tests running at the same time get separate
    // directories.
    path = std::filesystem::temp_directory_path() / ("converter-test-" + std::to_string(seed()));
    std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace test
