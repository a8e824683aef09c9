// A memory block that cannot be read, as a worn cell would make it: the device refuses it in
// every memory, every time, while the blocks around it read as usual. A host copying a memory
// has to stop there rather than skip it or take another block's bytes for it.
#pragma once

#include "device/device_frames.h"
#include "device/unit.h"
#include "faults/fault_plan.h"

namespace pk::emu {

// True when `request` is a memory block read (0x18) of the plan's bad block, in any memory.
bool AsksForTheBadBlock(const FaultPlan& plan, const RequestFrame& request);

// What the device answers such a read with: error 0x33 and no data.
Reply BadBlockRefusal();

}  // namespace pk::emu
