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
// divider takes its archive alone). Runs the divider (into out/) or the
// packer (into NEW.PAK, from a division made without faults) with the fault
// armed, and aborts, so that libFuzzer keeps the input, unless the run is the
// model's or stops as a fault may stop it: with the report the model's up to
// the fault's message, the status it gives, and nothing changed or left
// beyond what that message says.
void check_under_fault(const divider::DividerProfile& divider,
                       const packer::PackerProfile& packer,
                       testing_support::PackFormat format,
                       std::span<const uint8_t> input);

}  // namespace fuzz

#endif  // FUZZ_FAULT_CHECK_H_
