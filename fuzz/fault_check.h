#ifndef FUZZ_FAULT_CHECK_H_
#define FUZZ_FAULT_CHECK_H_

// The failure paths' fuzz check: a whole divide or pack in which one system
// call fails (fault_injection.h), judged by the models of a run and of a
// rebuild and by what the programs promise when something fails.

#include <cstdint>
#include <span>

#include "divider/profile.h"
#include "packer/profile.h"
#include "testing/pack_model.h"

namespace fuzz {

// Reads from `input` a fault plan (2 bytes, read_fault_plan), a byte whose
// bit 0 chooses the packer over the divider and whose bit 1 puts a file at
// the packer's new archive beforehand, then a packer input (PackInput; the
// divider takes its archive alone).
//
// The divider divides the archive into out/ with the fault armed. Aborts,
// so that libFuzzer keeps the input, unless the run is the model's, or its
// report is the model's up to one entry's line, which shows part of that
// entry's marks and then either "can't write" (the report ends there, the
// status is 2, the files of the entries before are whole, and that entry's
// file is gone or as it was; when the next line says that what was written
// of it is removed, it is gone) or "cut
// short" (the rest is the model's, the status at least 1, and the file
// holds as many of the entry's first bytes as the line says); a failure
// before the listing may only be "can't open". Nothing may appear or change
// outside the destination.
//
// The packer packs into NEW.PAK, from a division made without faults,
// with the fault armed. Aborts unless the run is the model's, or its
// report is the model's up to a line (or up to an entry's mark) followed
// by one message of a failed open, read or write, and status 2, with the
// archive, the source directory and the file at NEW.PAK (or its absence)
// as they were, and no temporary file left.
void check_under_fault(const divider::DividerProfile& divider,
                       const packer::PackerProfile& packer,
                       testing_support::PackFormat format,
                       std::span<const uint8_t> input);

}  // namespace fuzz

#endif  // FUZZ_FAULT_CHECK_H_
