// A stable name for the slave, whose own path changes from run to run.
#pragma once

#include <string>

namespace pk::emu {

class SlaveLink {
public:
    SlaveLink() = default;
    ~SlaveLink();
    SlaveLink(const SlaveLink&) = delete;
    SlaveLink& operator=(const SlaveLink&) = delete;

    // Points `linkPath` at `target`, making its folder first when it is missing. A symlink
    // already there (left by an earlier run) is replaced; anything else there is left alone
    // and reported as an error.
    bool Create(const std::string& linkPath, const std::string& target, std::string* error);
    // Removes the link only while it still points at our target, so a newer instance that took
    // the name over keeps it.
    void Remove();

private:
    std::string linkPath_;
    std::string target_;
};

}  // namespace pk::emu
