// The export's options step: which parts it shows, how they start, and what 开始 takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/ExportOptions.h"

namespace k2f {
namespace {

using ::testing::HasSubstr;

// FormFacing turns each value into a filled form, and the tests use it to name the state they
// start from.
enum class Facing { Nothing, OutputsHoldData, ResumeOffered };

// Both ticks are set for each state, so a view that starts with exact off must have turned it off
// itself. The counts show up in the question's text: 3 rows give "3 个区域", and 2 outputs holding
// data give "（2 个）".
ExportOptionsForm FormFacing(Facing facing) {
    ExportOptionsForm form;
    form.outputPath = "/out/merged.bin";
    form.rows = 3;
    form.quick = true;  // the menu's ticks
    form.exact = true;
    if (facing == Facing::OutputsHoldData) form.outputsHoldingData = 2;
    if (facing == Facing::ResumeOffered) {
        form.resumeMap = "/out/merged.bin.map";
        form.outputsHoldingData = 1;  // a resume is asked instead of the outputs' question
    }
    return form;
}

TEST(ExportOptions, ShowsOnlyThePartsTheExportMeetsAndStartsWithoutChoosingToDestroy) {
    struct Case {
        Facing facing;
        bool existing;
        bool resume;
        bool exactEnabled;
        // Empty where no resume is offered, so the view may not preselect an answer to a question
        // it doesn't ask.
        std::optional<ResumeAnswer> startResume;
        bool startExact;
        // Pieces that must each occur somewhere in the question; their order is not checked.
        std::vector<const char*> says;
    };
    // The last case carries both a resume map and an output holding data, and showExisting must
    // still be false. Its exact goes in ticked and must come out both disabled and unticked.
    const std::vector<Case> cases = {
        {Facing::Nothing, false, false, true, std::nullopt, true, {"3 个区域", "/out/merged.bin"}},
        {Facing::OutputsHoldData,
         true,
         false,
         true,
         std::nullopt,
         true,
         {"输出文件已存在（2 个）。追加到末尾、覆盖，还是取消？", "追加到末尾：", "覆盖：", "取消：",
          "在写入第一个字节之前清空输出文件"}},
        {Facing::ResumeOffered,
         false,
         true,
         false,
         ResumeAnswer::Resume,
         false,
         {"/out/merged.bin.map", "继续：", "重新开始：", "取消："}},
    };
    for (const Case& c : cases) {
        // The trace prints the enum's number, so a failure under 2 belongs to ResumeOffered.
        SCOPED_TRACE(static_cast<int>(c.facing));
        const ExportOptionsView view = ViewExportOptions(FormFacing(c.facing));
        EXPECT_EQ(view.showExisting, c.existing);
        EXPECT_EQ(view.showResume, c.resume);
        EXPECT_EQ(view.exactEnabled, c.exactEnabled);
        EXPECT_FALSE(view.start.existing.has_value());  // 覆盖 never preselected, nor 追加到末尾
        EXPECT_EQ(view.start.resume, c.startResume);
        EXPECT_TRUE(view.start.quick);
        EXPECT_EQ(view.start.exact, c.startExact);
        // The note must be there in each case, whether exact is enabled or not.
        EXPECT_FALSE(view.exactNote.empty());
        for (const char* text : c.says) EXPECT_THAT(view.question, HasSubstr(text));
    }
}

TEST(ExportOptions, SeparateOutputsAreSaidToBeEmptiedRowByRow) {
    ExportOptionsForm form = FormFacing(Facing::OutputsHoldData);
    // Only the rule differs from the form of the table above. The second check leaves the rule as
    // the form has it by default, and the question must then speak of one file.
    form.rule = OutputRule::Separate;
    const ExportOptionsView view = ViewExportOptions(form);
    EXPECT_THAT(view.question, HasSubstr("每个文件在导出到它的那一行时才清空"));
    EXPECT_THAT(ViewExportOptions(FormFacing(Facing::Nothing)).question, HasSubstr("一个文件"));
}

// The fields hold whatever the dialog's controls say, and the form decides which of them count. An
// answer to a question that wasn't asked is dropped without refusing the start, while a missing
// answer to one that was asked refuses it.
TEST(ExportOptions, StartTakesTheChoicesTheFormAsksForOrSaysWhatIsMissing) {
    struct Case {
        const char* name;
        Facing facing;
        ExportOptionsFields fields;
        std::optional<ExportChoices> taken;  // nothing: refused, the dialog stays open
    };
    using EO = ExistingOutput;
    using RA = ResumeAnswer;
    // Fields and choices list existing, resume, quick and exact in that order. In the resume case
    // {none, Resume, true, true} becomes {none, Resume, true, false}: quick passes through and
    // exact is forced off.
    const std::vector<Case> cases = {
        {"nothing to ask, ticks as left",
         Facing::Nothing,
         {std::nullopt, std::nullopt, false, true},
         ExportChoices{std::nullopt, std::nullopt, false, true}},
        {"an answer to a question not asked is not taken",
         Facing::Nothing,
         {EO::Overwrite, RA::Restart, true, false},
         ExportChoices{std::nullopt, std::nullopt, true, false}},
        {"data held and nothing chosen",
         Facing::OutputsHoldData,
         {std::nullopt, std::nullopt, true, true},
         std::nullopt},
        {"data held, refuse is no answer",
         Facing::OutputsHoldData,
         {EO::Refuse, std::nullopt, true, true},
         std::nullopt},
        {"data held, append",
         Facing::OutputsHoldData,
         {EO::Append, std::nullopt, false, false},
         ExportChoices{EO::Append, std::nullopt, false, false}},
        {"data held, overwrite",
         Facing::OutputsHoldData,
         {EO::Overwrite, std::nullopt, true, true},
         ExportChoices{EO::Overwrite, std::nullopt, true, true}},
        {"resume, continue; no cut by length over a sector map",
         Facing::ResumeOffered,
         {std::nullopt, RA::Resume, true, true},
         ExportChoices{std::nullopt, RA::Resume, true, false}},
        {"resume, restart; the outputs' answer is not asked",
         Facing::ResumeOffered,
         {EO::Overwrite, RA::Restart, false, false},
         ExportChoices{std::nullopt, RA::Restart, false, false}},
        {"resume and neither chosen", Facing::ResumeOffered, {std::nullopt, std::nullopt, false, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared afresh for each case, so a reason or choice left by an earlier one can't
        // satisfy the checks below.
        ExportChoices choices;
        std::string why;
        const bool taken = TakeExportOptions(FormFacing(c.facing), c.fields, choices, why);
        // This has to be an ASSERT: were a start taken where a refusal is expected, the lines
        // below would dereference an empty c.taken.
        ASSERT_EQ(taken, c.taken.has_value());
        if (!taken) {
            // A refusal must give a reason; what it leaves in choices is not checked.
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(choices.existing, c.taken->existing);
        EXPECT_EQ(choices.resume, c.taken->resume);
        EXPECT_EQ(choices.quick, c.taken->quick);
        EXPECT_EQ(choices.exact, c.taken->exact);
    }
}

// What the dialog opens with is what 开始 takes at once, except where the user must choose.
TEST(ExportOptions, StartAsOpenedIsTakenUnlessOutputsHoldData) {
    for (const Facing facing : {Facing::Nothing, Facing::OutputsHoldData, Facing::ResumeOffered}) {
        const ExportOptionsForm form = FormFacing(facing);
        ExportChoices choices;
        std::string why;
        // The view's start goes in unchanged as the fields. With outputs holding data its existing
        // answer is empty, so the start is refused; with a resume offered it already holds Resume
        // and is taken.
        EXPECT_EQ(TakeExportOptions(form, ViewExportOptions(form).start, choices, why),
                  facing != Facing::OutputsHoldData);
    }
}

}  // namespace
}  // namespace k2f
