// The reset of the program's state: the check behind FreshProgram finds a global that no reset
// reaches, reads strings and vectors by their contents, and finds nothing changed after a
// reset that follows the program's own start-up work.
#include "app/program_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/params/parameter_tables.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"

// Globals of a module the reset table does not know: the check must name them once changed.
namespace tpxm {
int state_check_probe{};
std::vector<int> state_check_list;
std::string state_check_text;
std::unique_ptr<int> state_check_owned;
}  // namespace tpxm

namespace tpxm_test {
namespace {

// Whether `name` is among the changed globals (strings carry the tag "[abi:cxx11]").
bool named(const std::vector<std::string>& changed, const std::string& name) {
  return std::ranges::any_of(changed, [&](const std::string& c) { return c.starts_with(name); });
}

TEST(ProgramState, TheCheckNamesAGlobalNoResetReaches) {
  FreshProgram fresh_start;
  EXPECT_TRUE(fresh_start.changed_globals().empty());
  tpxm::state_check_probe = 7;
  const std::vector<std::string> changed = fresh_start.changed_globals();
  EXPECT_EQ(changed, std::vector<std::string>{"tpxm::state_check_probe"});
  tpxm::state_check_probe = 0;
  EXPECT_TRUE(fresh_start.changed_globals().empty());
}

// What a reset that keeps storage leaves must read as the start state; what it forgets must not.
TEST(ProgramState, StringsAndVectorsAreComparedByTheirContents) {
  FreshProgram fresh_start;
  const struct {
    const char* name;
    void (*change)();
    void (*undo)();
    const char* global;
  } kCases[] = {
      {"vector_grown", [] { tpxm::state_check_list.assign(100, 1); },
       [] { tpxm::state_check_list.clear(); }, "tpxm::state_check_list"},
      {"string_beyond_its_inline_buffer",
       [] { tpxm::state_check_text = std::string(200, 'x'); },
       [] { tpxm::state_check_text.clear(); }, "tpxm::state_check_text"},
      {"short_string", [] { tpxm::state_check_text = "abc"; },
       [] { tpxm::state_check_text = ""; }, "tpxm::state_check_text"},
      {"owned_block", [] { tpxm::state_check_owned = std::make_unique<int>(3); },
       [] { tpxm::state_check_owned.reset(); }, "tpxm::state_check_owned"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_TRUE(named(fresh_start.changed_globals(), c.global));
    c.undo();
    EXPECT_FALSE(named(fresh_start.changed_globals(), c.global));
  }
  // Contents differ at equal sizes.
  tpxm::state_check_list = {1, 2};
  const std::vector<std::string> before = fresh_start.changed_globals();
  tpxm::state_check_list.clear();
  EXPECT_TRUE(named(before, "tpxm::state_check_list"));
}

// The program's start-up work changes the state of many modules; the reset brings them all
// back, or the check names those it missed.
TEST(ProgramState, AResetAfterTheProgramsSetsAreBuiltLeavesNothingChanged) {
  FreshProgram fresh_start;
  create_program_parameter_sets(tpxm::kModuleSlots);
  tpxm::system_status = tpxm::STAT_RUN;
  tpxm::mod_active.fill(1);
  tpxm::program_state_reset();
  EXPECT_EQ(fresh_start.changed_globals(), std::vector<std::string>{});
  EXPECT_EQ(tpxm::system_status, tpxm::STAT_IDLE);
  EXPECT_EQ(tpxm::syst_params, nullptr);
}

}  // namespace
}  // namespace tpxm_test
