// Memory sizes and reads, and the firmware upload: the long transfers, with a progress bar.
#include <filesystem>
#include <fstream>
#include <map>

#include "command_context.h"
#include "file_names.h"
#include "json_writer.h"
#include "core/device/firmware_blocks.h"
#include "progress_bar.h"

namespace pk::cli {

namespace {

struct MemoryName {
    const char* name;
    uint8_t type;
};
const MemoryName kMemories[] = {
    {"program", kMemoryTypeProgram},
    {"data", kMemoryTypeData},
    {"eeprom", kMemoryTypeEeprom},
};

std::optional<int32_t> MemorySizeOf(const RequestOutcome& outcome)
{
    for (const DecodedEvent& event : outcome.decoded.events)
        if (const auto* size = std::get_if<GetMemorySizeEvent>(&event))
            return size->size;
    return std::nullopt;
}

int RunMemorySizes(CommandContext& context)
{
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    JsonWriter json;
    json.BeginObject();
    for (const MemoryName& memory : kMemories) {
        const RequestOutcome outcome = session.Ask(GetMemorySizeMessage(memory.type));
        if (int code = CheckOutcome(context, outcome, std::string(memory.name) + " memory size"))
            return code;
        const auto size = MemorySizeOf(outcome);
        if (!size)
            return context.Fail(ExitNoAnswer, "the size answer holds no size");
        json.Key(memory.name).Integer(*size);
        if (!context.json)
            context.Print(std::string(memory.name) + ": " + std::to_string(*size) + " bytes\n");
    }
    if (context.json)
        context.Print(json.EndObject().Text() + "\n");
    return ExitOk;
}

// Reads the memory through the connection's block chain, as the driver does: the size
// first, then block 0, each block request queuing its successor when the worker takes it. A
// block that fails or is refused ends the read, since a file with a hole in it is no copy
// of the memory; nothing is written then.
int RunMemoryRead(CommandContext& context, const MemoryName& memory, const std::string& fileName)
{
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    const std::wstring tag(fileName.begin(), fileName.end());  // marks the chain's packets as one read
    const CMemoryReadChain::Start start = session.StartMemoryRead(memory.type, tag);
    std::vector<uint8_t> contents;
    size_t totalBlocks = 0;
    bool sizeKnown = false;
    std::optional<ProgressBar> progress;
    while (start.request) {
        const RequestOutcome outcome = session.Next();
        if (!sizeKnown) {
            if (int code = CheckOutcome(context, outcome, std::string(memory.name) + " memory size"))
                return code;
            const auto size = MemorySizeOf(outcome);
            if (!size)
                return context.Fail(ExitNoAnswer, "the size answer holds no size");
            sizeKnown = true;
            totalBlocks = size_t(*size) / kMemoryBlockSize;
            progress.emplace(context.err, IsTerminal(context.err), totalBlocks, kMemoryBlockSize);
            if (totalBlocks == 0)
                break;
            continue;
        }
        const size_t blocksRead = contents.size() / kMemoryBlockSize;
        const std::string what = "block " + std::to_string(blocksRead);
        if (int code = CheckOutcome(context, outcome, what)) {
            session.CancelMemoryReads();
            progress->Finish();
            return context.Fail(code, "the read stopped at block " + std::to_string(blocksRead) + " of " +
                                          std::to_string(totalBlocks) + "; nothing was written to " + fileName);
        }
        contents.insert(contents.end(), outcome.decoded.memoryBlock->begin(), outcome.decoded.memoryBlock->end());
        progress->Update(contents.size() / kMemoryBlockSize);
        if (contents.size() / kMemoryBlockSize >= totalBlocks)
            break;
    }
    if (progress)
        progress->Finish();
    std::ofstream file(FilePath(fileName), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(contents.data()), std::streamsize(contents.size()));
    if (!file.good())
        return context.Fail(ExitFileFailed, "cannot write " + fileName);
    if (context.json) {
        JsonWriter json;
        json.BeginObject().Key("memory").String(memory.name).Key("bytes").Unsigned(contents.size())
            .Key("file").String(fileName).EndObject();
        context.Print(json.Text() + "\n");
    } else {
        context.Print(std::to_string(contents.size()) + " bytes of " + memory.name + " memory written to " +
                      fileName + "\n");
    }
    return ExitOk;
}

}  // namespace

int RunMemory(CommandContext& context)
{
    const auto& words = context.invocation.words;
    if (words.size() == 2 && words[1] == "sizes")
        return RunMemorySizes(context);
    if (words.size() == 4 && words[1] == "read") {
        for (const MemoryName& memory : kMemories)
            if (words[2] == memory.name)
                return RunMemoryRead(context, memory, words[3]);
    }
    return context.Fail(ExitUsage, "usage: pk17 memory sizes | memory read program|data|eeprom FILE");
}

int RunFirmware(CommandContext& context)
{
    const auto& words = context.invocation.words;
    if (words.size() != 3 || words[1] != "upload")
        return context.Fail(ExitUsage, "usage: pk17 firmware upload FILE [--no-mode-change]");
    const std::string& fileName = words[2];
    // Everything about the file is settled before the port is opened: an image that cannot
    // be sent whole must not switch the device to the programming mode.
    std::error_code notAFile;
    if (std::filesystem::is_directory(FilePath(fileName), notAFile))
        return context.Fail(ExitFileFailed, fileName + " is a folder, not a firmware image; nothing was sent");
    std::ifstream file(FilePath(fileName), std::ios::binary);
    if (!file)
        return context.Fail(ExitFileFailed, "cannot read " + fileName);
    // Read up to one byte past the largest image, not by the file's size: a pipe or a device
    // such as /dev/zero has none, and block numbers are 16-bit, so a larger image would
    // overwrite its own first blocks.
    constexpr size_t kMaxImageBytes = size_t(kMaxFirmwareBlocks) * kFirmwareBlockSize;
    std::vector<uint8_t> image(kMaxImageBytes + 1);
    file.read(reinterpret_cast<char*>(image.data()), std::streamsize(image.size()));
    if (file.bad())
        return context.Fail(ExitFileFailed, "cannot read " + fileName);
    image.resize(size_t(file.gcount()));
    if (image.size() > kMaxImageBytes)
        return context.Fail(ExitFileFailed, fileName + " holds more than " + std::to_string(kMaxFirmwareBlocks) +
                                                " blocks of 64 bytes; nothing was sent");
    if (image.empty())
        return context.Fail(ExitFileFailed, fileName + " is empty: there is no firmware to send; nothing was sent");
    const bool modeChange = !context.invocation.Flag("no-mode-change");
    const size_t blocks = (image.size() + kFirmwareBlockSize - 1) / kFirmwareBlockSize;
    const size_t requests = blocks + (modeChange ? 2 : 0);

    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    // The connection queues the whole image and stops it at the first request that fails or
    // is refused: nothing behind it reaches the line, neither a block (an image with a hole
    // is no image) nor the switch back (the device must stay in the programming mode, where
    // the next try can start).
    if (!session.QueueFirmwareUpload(image, modeChange))
        return context.Fail(ExitFileFailed, fileName + " holds more than " + std::to_string(kMaxFirmwareBlocks) +
                                                " blocks of 64 bytes");
    ProgressBar progress(context.err, IsTerminal(context.err), blocks, kFirmwareBlockSize);
    size_t sent = 0;
    for (size_t i = 0; i < requests; ++i) {
        const RequestOutcome outcome = session.Next();
        const bool isBlock = outcome.Command() == kCmdFirmwareBlock;
        const bool toProgramming = outcome.Command() == kCmdEnterProgrammingMode;
        const std::string what = isBlock ? "firmware block " + std::to_string(sent + 1) + " of " + std::to_string(blocks)
                                 : toProgramming ? "switch to the programming mode"
                                                 : "switch back to the main mode";
        if (int code = CheckOutcome(context, outcome, what)) {
            progress.Finish();
            if (toProgramming)
                return context.Fail(code, "no firmware block was sent; run the same command again to retry");
            if (!isBlock)
                return context.Fail(code, "all " + std::to_string(blocks) +
                                              " blocks were taken; 'pk17 mode set main' switches back");
            return context.Fail(code, "the upload stopped at that block: nothing after it was sent" +
                                          std::string(modeChange ? ", so the device stays in the programming mode"
                                                                 : " and the mode was left as it is") +
                                          "; run the same command again to send the whole image anew");
        }
        if (isBlock)
            progress.Update(++sent);
    }
    progress.Finish();
    if (context.json) {
        JsonWriter json;
        json.BeginObject().Key("blocks").Unsigned(sent).Key("file").String(fileName).EndObject();
        context.Print(json.Text() + "\n");
    } else {
        context.Print(std::to_string(sent) + " firmware blocks sent\n");
    }
    return ExitOk;
}

}  // namespace pk::cli
