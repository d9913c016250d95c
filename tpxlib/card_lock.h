// Advisory locks that keep two processes from taking the same module: one lock file per card,
// named by PCI bus, slot and function, locked with flock without waiting. The module's in-use
// bit alone cannot do this, since setting it is a plain read-modify-write of a register.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pci/pci.h"

namespace tpx {

// The folder of the lock files: the one set here when not empty, else $QD_TPX_LOCK_DIR, else
// the first writable of /run/lock, /var/lock and $XDG_RUNTIME_DIR, else /tmp.
void set_lock_dir(std::string_view dir);
[[nodiscard]] std::string lock_dir();
// The lock file of a card.
[[nodiscard]] std::string lock_path(const plat::pci::Slot& slot);

enum class LockResult { kTaken, kHeld, kUnavailable };

// Takes the lock of the card for module `mod_no` (a module that holds it keeps it): kTaken;
// kHeld when another process (or another open of the file) holds it, and also when the lock
// cannot be taken for any other reason (a link or a socket at the lock file's path, a file
// that cannot be opened or locked), with card_lock_text naming the file; kUnavailable only
// when the lock folder does not exist (the in-use bit then decides alone). A folder or a FIFO
// at the path is locked in place of the file.
LockResult take_card_lock(int16_t mod_no, const plat::pci::Slot& slot);
// Why the last lock was refused, naming the lock file; "" before any refusal.
[[nodiscard]] std::string card_lock_text();
// True when another holder has the card's lock at this moment, or when it cannot be taken as
// take_card_lock says (the lock is not kept).
[[nodiscard]] bool card_lock_held_elsewhere(const plat::pci::Slot& slot);
// Releases the lock module `mod_no` holds, if any.
void release_card_lock(int16_t mod_no);
[[nodiscard]] bool holds_card_lock(int16_t mod_no);

// Leaves `note` (the module's serial text) in the lock file of a card this process holds, for
// other processes that cannot read it from the module while it is held. Nothing when the lock
// file is not writable.
void set_card_lock_note(int16_t mod_no, std::string_view note);
// The note in the card's lock file: at most 15 printable characters, "" when there is none.
[[nodiscard]] std::string card_lock_note(const plat::pci::Slot& slot);

}  // namespace tpx
