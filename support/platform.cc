/*
 * Gives the rest of the tools one interface over calls that differ by system. On Windows, UTF-8
 * names are widened to UTF-16 for the wide file calls, and the arguments are read again from the
 * wide command line and narrowed to UTF-8; elsewhere names and arguments pass through unchanged.
 * Exclusive creation turns errno into a CreateError, seeks use 64-bit offsets, and exchanging two
 * files works only on Linux builds that have RENAME_EXCHANGE.
 */
#include "platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace {

#if defined(_WIN32)
// The first call only measures the UTF-16 length and the second fills the string. Empty text
// returns before any call is made with a length of zero.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

// With a length of -1 the count includes the terminating null, so the string gets size - 1
// characters; a size of 0 (failure) or 1 (empty text) gives an empty string.
std::string narrow(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string utf8(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
#endif

}  // namespace

ProgramArguments::ProgramArguments(int argc, char** argv) {
#if defined(_WIN32)
    int count = 0;
    // Index 0 is the program's name, so the loop starts at 1; if the wide command line cannot be
    // split, the narrow argv is used as given.
    wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide_args && i < count; ++i) text.push_back(narrow(wide_args[i]));
    if (wide_args) LocalFree(wide_args);
    if (!wide_args) text.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
#else
    text.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
#endif
    // Taken only once `text` is complete, since adding to it afterwards could move the strings
    // these point into.
    for (const std::string& argument : text) args.push_back(argument.c_str());
}

void use_binary_standard_streams() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

std::filesystem::path path_of(const std::string& utf8) {
#if defined(_WIN32)
    return std::filesystem::path(wide(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

std::string utf8_of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::FILE* open_file(const std::string& utf8, const char* mode) {
#if defined(_WIN32)
    return _wfopen(wide(utf8).c_str(), wide(mode).c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

namespace {

// Permission and read-only errors mean the directory refuses new files; anything else, such as no
// space, becomes other.
CreateError create_error(int number) {
    switch (number) {
        case EEXIST: return CreateError::exists;
        case EACCES:
        case EPERM:
        case EROFS: return CreateError::forbidden;
        default: return CreateError::other;
    }
}

}  // namespace

std::FILE* create_new_file(const std::string& utf8, CreateError& error) {
#if defined(_WIN32)
    int fd = _wopen(wide(utf8).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = create_error(errno);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
#else
    // O_EXCL makes creation fail with EEXIST when anything has the name, even a dangling link;
    // 0666 is then narrowed by the umask.
    int fd = ::open(utf8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = create_error(errno);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
#endif
    // A failed fdopen leaves no errno to map, so it is reported as other.
    error = file ? CreateError::none : CreateError::other;
    return file;
}

void copy_owner_and_mode(std::FILE* file, const std::string& model) {
#if defined(_WIN32)
    (void)file;
    (void)model;
#else
    struct stat old {};
    if (::stat(model.c_str(), &old) != 0) return;
    int fd = ::fileno(file);
    // Only root may give a file away; others may still keep the group.
    // Where neither is allowed the file stays the process's own.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);
#endif
}

bool seek_to(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool seek_end(std::FILE* file, std::uint64_t& length) {
#if defined(_WIN32)
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    __int64 end = _ftelli64(file);
#else
    if (::fseeko(file, 0, SEEK_END) != 0) return false;
    off_t end = ::ftello(file);
#endif
    // A negative tell is a failure, so it is never cast into a huge length.
    if (end < 0) return false;
    length = static_cast<std::uint64_t>(end);
    return true;
}

bool exchange_files(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)from;
    (void)to;
    // Callers must then put the file in place some other way.
    return false;
#endif
}

unsigned long process_number() {
#if defined(_WIN32)
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(::getpid());
#endif
}
