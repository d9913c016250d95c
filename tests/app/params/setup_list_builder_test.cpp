// Building the list of predefined setups from directory trees: the proposed directory, the
// operator's choices and questions, and the limit of ten entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/params/predefined_setups.h"
#include "tests/app/support/predefined_setups_fixture.h"

namespace {

namespace ui = plat::ui;

// Lays out a directory tree with make_file, queues the operator's replies with responder.answer,
// runs the list building, then checks two records: the popups that responder logged and the tpxm
// globals that hold the list. Replies are queued before the call because the popups use them up in
// order while it runs. In a reply the number is the button, 0 cancels a directory popup, and a
// path is the directory picked. The popup log grows over a whole test, so a second call adds to
// what the first one left.
constexpr const char* kDirTitle = "Select Directory with Setups to create the list";
constexpr const char* kAnother = "Do you want to add setups from another subdirectory ?";

class SetupListBuilder : public tpxm_test::PredefinedSetups {
 protected:
  // The directories the directory popups proposed, in order.
  std::vector<std::string> proposed() const {
    // Generic popups are skipped, so an index here is not an index into responder.shown().
    std::vector<std::string> out;
    for (const auto& r : responder.shown())
      if (r.kind == ui::PopupKind::kDirSelect) out.push_back(r.default_dir);
    return out;
  }
  std::vector<ui::PopupRequest> shown_of(ui::PopupKind kind) const {
    std::vector<ui::PopupRequest> out;
    for (const auto& r : responder.shown())
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  // Copies only the first no_of_setups flags, so leftovers of a longer earlier list do not reach
  // the comparison. Two iterators in braces select the range constructor, since they do not
  // convert to int.
  std::vector<int> flags() const {
    return {tpxm::set_data_flag.begin(), tpxm::set_data_flag.begin() + tpxm::no_of_setups};
  }
  // The handle is tested first, so the attribute is never asked of a panel that does not exist. A
  // failed query counts as not shown.
  bool mset_shown() const {
    int v = 0;
    return tpxm::mset_panel > 0 &&
           ui::get_panel_attr(tpxm::mset_panel, ui::kAttrVisible, &v) == 0 && v != 0;
  }
};

// No file is made, so the default directory is missing. No reply is queued either: the warning has
// to be the single popup, without a directory selection after it.
TEST_F(SetupListBuilder, MissingDefaultDirectoryWarnsAndOpensTheEditor) {
  tpxm::create_setup_list();
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].title, "Warning");
  EXPECT_EQ(responder.shown()[0].text, "Cannot find setup files subdirectory:\n " + setdir());
  EXPECT_TRUE(mset_shown());
  EXPECT_EQ(tpxm::set_visible, 0);
}

// The files are made out of order, and the list is expected as a, b, run. Names lose their
// extension while paths keep it, and the flag is 1 for the .wfx file and 0 for the .set files.
// bad.set, made with false, costs an error popup and gets no entry; readme.txt is passed over
// without one.
TEST_F(SetupListBuilder, NoSubdirectoryProposesTheDefaultDirectory) {
  make_file(setdir() + "/b.set");
  make_file(setdir() + "/a.set");
  make_file(setdir() + "/run.wfx");
  make_file(setdir() + "/bad.set", false);
  make_file(setdir() + "/readme.txt");
  fill_files(2);  // replaced by the new list
  tpxm::set_loaded_no = 1;
  responder.answer(1, setdir());
  tpxm::create_setup_list();
  EXPECT_EQ(proposed(), std::vector<std::string>{setdir()});
  EXPECT_EQ(shown_of(ui::PopupKind::kDirSelect)[0].title, kDirTitle);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "run"}));
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(tpxm::set_paths[2], setdir() + "/run.wfx");
  // The old list had entry 1 loaded; that index means nothing in the new list, so it must fall
  // back to -1.
  EXPECT_EQ(tpxm::set_loaded_no, -1);
  // nothing more to ask: the only popup reports the file of no setup format
  const auto generic = shown_of(ui::PopupKind::kGeneric);
  ASSERT_EQ(generic.size(), 1u);
  EXPECT_EQ(generic[0].title, "Error");
  EXPECT_EQ(tpxm::set_visible, 1);
  EXPECT_TRUE(mset_shown());
}

// With a single subdirectory the proposal is that subdirectory instead of its parent. Choosing
// exactly the proposed directory must not list its files twice, and top.set one level up stays
// out.
TEST_F(SetupListBuilder, OneModelSubdirectoryIsProposedAndAddedOnce) {
  const std::string model = setdir() + "/TPX-184";
  make_file(model + "/flim.set");
  make_file(model + "/fcs.set");
  make_file(setdir() + "/top.set");
  responder.answer(1, model);
  tpxm::create_setup_list();
  EXPECT_EQ(proposed(), std::vector<std::string>{model});
  EXPECT_EQ(names(), (std::vector<std::string>{"fcs", "flim"}));
}

// Two subdirectories exist, so the proposal has to come from the module type: act_mod 1 picks
// mod_info[1], whose 184 leads to TPX-184. The reply 0 cancels, as only the proposal matters here.
TEST_F(SetupListBuilder, HardwareProposesTheSubdirectoryOfTheSelectedModel) {
  tpxm::hardware = 1;
  tpxm::no_of_active_tpx = 2;  // the panels' text of the module is "M2  TPX-184"
  tpxm::act_mod = 1;
  tpxm::mod_info[1].module_type = 184;
  make_file(setdir() + "/TPX-164/a.set");
  make_file(setdir() + "/TPX-184/b.set");
  responder.answer(0);
  tpxm::create_setup_list();
  EXPECT_EQ(proposed(), std::vector<std::string>{setdir() + "/TPX-184"});

  // a model without its own subdirectory: the default directory
  tpxm::mod_info[1].module_type = 194;
  // Each call opens its own popup and needs its own reply. The log now holds both proposals, hence
  // back() below.
  responder.answer(0);
  tpxm::create_setup_list();
  EXPECT_EQ(proposed().back(), setdir());
}

// The choice TPX-164/deep lies two levels under the default directory. The level directly below
// the default, TPX-164, gives base.set, and the chosen directory gives inner.set. TPX-184 is on
// neither path, so other.set is missing from the list.
TEST_F(SetupListBuilder, SeveralSubdirectoriesTakeTheFirstLevelAboveTheChoice) {
  make_file(setdir() + "/TPX-164/base.set");
  make_file(setdir() + "/TPX-164/deep/inner.set");
  make_file(setdir() + "/TPX-184/other.set");
  responder.answer(1, setdir() + "/TPX-164/deep");
  responder.answer(2);  // no further subdirectory
  tpxm::create_setup_list();
  EXPECT_EQ(proposed(), std::vector<std::string>{setdir()});
  EXPECT_EQ(names(), (std::vector<std::string>{"base", "inner"}));
  // TPX-164 has a subdirectory of its own: the operator was asked
  const auto asked = shown_of(ui::PopupKind::kGeneric);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, kAnother);
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Yes", "No"}));
}

// The six replies alternate between a directory and a button of the question. The first choice
// brings m from the model directory and x from one, the second brings y, and the repeated third
// adds nothing but is still followed by the question, which makes three questions.
TEST_F(SetupListBuilder, AnotherSubdirectoryExtendsTheList) {
  const std::string model = setdir() + "/TPX-184";
  make_file(model + "/m.set");
  make_file(model + "/one/x.set");
  make_file(model + "/two/y.wfx");
  responder.answer(1, model + "/one");
  responder.answer(1);  // yes, another one
  responder.answer(1, model + "/two");
  responder.answer(1);
  responder.answer(1, model + "/one");  // already added in this call
  responder.answer(2);
  tpxm::create_setup_list();
  EXPECT_EQ(names(), (std::vector<std::string>{"m", "x", "y"}));
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(shown_of(ui::PopupKind::kGeneric).size(), 3u);
  // Nothing left over proves that every queued reply met a popup, so the dialogue had exactly the
  // expected length.
  EXPECT_EQ(responder.pending_answers(), 0u);
}

TEST_F(SetupListBuilder, DirectoryWithoutSetupsAsksToSelectAnotherOrContinue) {
  make_file(setdir() + "/TPX-184/s.set");
  // The directory must exist but hold no setups, and it lies outside the default tree.
  std::filesystem::create_directories(data.file("empty"));
  responder.answer(1, data.file("empty"));
  responder.answer(1);  // "Select Directory"
  responder.answer(1, data.file("empty"));
  responder.answer(2);  // "Continue": the proposed directory's setups still come
  tpxm::create_setup_list();
  const auto asked = shown_of(ui::PopupKind::kGeneric);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "Warning");
  EXPECT_EQ(asked[0].text, "No setup files found in the directory\n " + data.file("empty"));
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Select Directory", "Continue"}));
  EXPECT_EQ(shown_of(ui::PopupKind::kDirSelect).size(), 2u);
  EXPECT_EQ(names(), std::vector<std::string>{"s"});
}

TEST_F(SetupListBuilder, StopsAtTenEntries) {
  // Numbering from 10 gives two digits throughout, so text order equals number order: f10 to f21.
  // With z.wfx there are 13 candidates; the tenth, at index 9, is f19, and f20, f21 and z are
  // dropped.
  for (int i = 0; i < 12; ++i) make_file(setdir() + "/f" + std::to_string(10 + i) + ".set");
  make_file(setdir() + "/z.wfx");
  responder.answer(1, setdir());
  tpxm::create_setup_list();
  EXPECT_EQ(tpxm::no_of_setups, 10);
  EXPECT_EQ(tpxm::set_names[9], "f19");
}

// Two outcomes of a cancel: with entries present they stay and the panel is shown, without entries
// the panel is hidden.
TEST_F(SetupListBuilder, CancelKeepsTheListAndEmptyListHidesTheSetPanel) {
  make_file(setdir() + "/a.set");
  fill_files(2);
  responder.answer(0);
  tpxm::create_setup_list();
  EXPECT_EQ(names(), (std::vector<std::string>{"s0", "s1"}));
  EXPECT_EQ(tpxm::set_visible, 1);  // shown for the entries there are

  tpxm::predefined_setups_reset();
  // No reply is queued for this popup. a.set is there and yet nothing is listed, so an unanswered
  // selection ends like a cancel.
  tpxm::InitSetupsCallback(0, 1, nullptr, 0);  // no setups: builds the list
  EXPECT_EQ(proposed().size(), 2u);
  EXPECT_EQ(tpxm::no_of_setups, 0);
  EXPECT_EQ(tpxm::set_visible, 0);
}

}  // namespace
