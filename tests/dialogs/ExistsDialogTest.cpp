// The question when a queued download's file is there already.
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "dialogs/ExistsDialog.h"

using dialogs::ExistsChoice;
using dialogs::ExistsDialog;

// A shorter file there may be any file, not the start of this one: accepting the
// question as it opens replaces it, and continuing onto it is the person's own choice.
TEST(ExistsQuestion, AcceptedAsItOpensItOverwritesAndResumeIsOfferedOnlyForAShorterFile) {
    for (const bool shorter : {false, true}) {
        SCOPED_TRACE(shorter ? "shorter" : "not shorter");
        ExistsDialog dialog("/tmp/x/c30", shorter);
        EXPECT_EQ(dialog.option(ExistsChoice::Resume).isEnabled(), shorter);
        dialog.accept();
        const auto answer = dialog.answer();
        EXPECT_FALSE(answer.cancelled);
        EXPECT_EQ(answer.choice, ExistsChoice::Overwrite);
        EXPECT_FALSE(answer.forTheRest);
    }
}
