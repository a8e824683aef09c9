#include "pty/slave_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pk::emu {

namespace {

bool ReadLink(const std::string& path, std::string& target)
{
    std::vector<char> buffer(4096);
    const ssize_t size = readlink(path.c_str(), buffer.data(), buffer.size());
    if (size < 0 || static_cast<size_t>(size) >= buffer.size())
        return false;
    target.assign(buffer.data(), static_cast<size_t>(size));
    return true;
}

}  // namespace

SlaveLink::~SlaveLink()
{
    Remove();
}

bool SlaveLink::Create(const std::string& linkPath, const std::string& target, std::string* error)
{
    Remove();
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return false;
    };

    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        errno = EEXIST;
        return fail(linkPath + " exists and is not a symlink");
    }
    // The folder is part of the name the user chose (/tmp/ports/COM1 on a fresh machine):
    // make it when it is missing. It stays after the link is gone, as other links may use it.
    const std::filesystem::path folder = std::filesystem::path(linkPath).parent_path();
    std::error_code folderError;
    if (!folder.empty() && !std::filesystem::is_directory(folder, folderError)) {
        std::filesystem::create_directories(folder, folderError);
        if (folderError) {
            if (error)
                *error = "cannot make the folder " + folder.string() + " for the link " + linkPath + ": " +
                         folderError.message();
            return false;
        }
    }
    // Renaming a fresh link over the old one replaces it without a moment where the name is gone.
    const std::string temporary = linkPath + ".tmp." + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0)
        return fail("cannot make the link " + linkPath + " (as " + temporary + ")");
    if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return fail("rename to " + linkPath);
    }
    linkPath_ = linkPath;
    target_ = target;
    return true;
}

void SlaveLink::Remove()
{
    if (linkPath_.empty())
        return;
    std::string current;
    if (ReadLink(linkPath_, current) && current == target_)
        unlink(linkPath_.c_str());
    linkPath_.clear();
    target_.clear();
}

}  // namespace pk::emu
