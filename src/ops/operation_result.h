#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/checksum.h"
#include "link/usb_port.h"
#include "ops/image.h"

namespace zr {

// How an operation ended, for the command line's exit status. The window
// looks only at its log.
enum class Outcome {
    Done,          // did what was asked (Detect: the cart is present)
    Cancelled,     // stopped by Cancel
    NotFound,      // the cart did not open, or (Detect) did not echo
    NothingChosen, // a dialog was cancelled
    Failed,        // a transfer, the file or the input failed; error says which
};

// How far an operation got before it ended.
enum class Phase {
    Start,       // nothing was asked of the cart (a size refused, a dialog closed)
    Connect,     // finding the cart and opening its pipes
    Title,       // reading the cart's title
    File,        // choosing, creating or loading the file
    Transfer,    // moving blocks
    EraseWait,   // the erase's fixed wait
    BlankCheck,  // looking at the ROM once a second until it is blank
    Verify,      // reading back what was written (the command line's check)
    Finished,    // the operation ran to its end (a Cancel leaves the phase it stopped in)
};

// What an operation did, for the front ends to read: they learn nothing from
// the log's text.
struct OperationResult {
    Outcome outcome = Outcome::Failed;
    Phase phase = Phase::Start;
    // The bytes the log counts: "Read size", "Write size", or where the
    // transfer stopped; nullopt when no transfer began.
    std::optional<std::int64_t> bytes;
    std::optional<std::string> file;   // the dump or the image, as chosen
    // A dump that did not finish, kept under this name (its length is bytes).
    std::optional<std::string> partFile;
    // Read: the dump was whole, but a file took its name meanwhile; it is partFile.
    bool nameTaken = false;
    std::optional<std::string> title;  // the cart's title, as the cart gave it
    std::string error;                 // the log line that says why it was not done; "" when none
    std::string cause;                 // the system's own reason behind error ("Permission denied"); "" when none
    PortError portError = PortError::None;  // why the cart did not open
    // Write: the file's length, the bytes of it taken, and whether it went on past the memory's span.
    std::uint64_t imageFileLength = 0;
    std::size_t imageSize = 0;
    bool imageCut = false;
    // Read: of the bytes that went into the file; Write: of the image bytes sent, each once.
    std::optional<FileChecksums> digests;
    // Read with gameOnly: the bytes kept of the bytes read.
    std::optional<std::int64_t> keptBytes;
    // Read twice, the reads differing: the blocks that differ, the first
    // byte that does, and where the second read is kept.
    struct ReadsDiffer {
        std::int64_t blocks = 0;
        std::int64_t firstOffset = 0;
    };
    std::optional<ReadsDiffer> readsDiffer;
    std::optional<std::string> secondPartFile;
    bool readsAgree = false;  // read twice, and the two agree
    // The check after a write, differing: the first byte that does, as
    // written and as read back; and whether it shows a ROM not erased first.
    struct VerifyDiffer {
        std::size_t offset = 0;
        std::uint8_t written = 0;
        std::uint8_t read = 0;
        std::int64_t blocks = 1;  // the blocks that differ (Verify counts them all; the check after a write stops at one)
    };
    std::optional<VerifyDiffer> verifyDiffer;
    bool notErased = false;
    // Write: the image as it went to the cart (also after Cancel), so that a
    // check compares with that and not with the file as it is now.
    std::shared_ptr<const ImageStream> image;
};

// Told how a transfer or an erase's wait goes on: before each block (done
// bytes of total), after each second of the erase (EraseWait: seconds of the
// wait; BlankCheck: seconds in all, total 0).
class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void OnProgress(Phase phase, std::int64_t done, std::int64_t total) = 0;
};

}  // namespace zr
