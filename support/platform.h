// The few places where the tools meet the operating system differently on
// Windows: file names in UTF-8, 64-bit file offsets, binary standard
// streams and files created exclusively.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The program's arguments after its name, in UTF-8 whatever the system's
// code page: the text, and pointers to it for the option parser. Neither
// copied nor moved, so the pointers stay on the text they were taken from.
struct ProgramArguments {
    ProgramArguments(int argc, char** argv);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    std::vector<std::string> text;
    std::vector<const char*> args;
};

// Standard output and standard error write their bytes as they are: no
// line ends translated, so every platform prints the same bytes.
void use_binary_standard_streams();

// A path named by UTF-8 text, and back.
std::filesystem::path path_of(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);

// std::fopen for a file named by UTF-8 text.
std::FILE* open_file(const std::string& utf8, const char* mode);

// Why a new file could not be created.
enum class CreateError {
    none,
    exists,     // something of that name is there (a file, a link, even a dangling one)
    forbidden,  // the directory takes no new file from this process (permission, read-only)
    other,      // anything else: a name too long, no space, no inode, no quota...
};

// Creates the file `utf8` for binary writing only when nothing of that
// name exists. Null when it cannot, and `error` then says why.
std::FILE* create_new_file(const std::string& utf8, CreateError& error);

// Gives the open `file` the owner, group and permissions of the file at
// `model`, as far as this process may; set on the descriptor, so that
// nothing put at the file's name meanwhile is touched.
void copy_owner_and_mode(std::FILE* file, const std::string& model);

// Seeks and tells with 64-bit offsets on every platform.
bool seek_to(std::FILE* file, std::uint64_t offset);
bool seek_end(std::FILE* file, std::uint64_t& length);

// Puts the file `from` in place of the existing file `to`, at once: `to`
// names the new file and `from` the old one afterwards. False where the
// system or the file system cannot, or when it fails.
bool exchange_files(const std::string& from, const std::string& to);

// A number that tells this process from others on the same machine.
unsigned long process_number();
