// Compass editing: drag inside the window, diagonal points, sector widths, key groups, options.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/editor_test_host.h"
#include "ui/editor/element_rules.h"

namespace {

// Drives a real editor over a fake host with one compass centred in the view and checks what each
// gesture leaves in the profile. A test first presets which part the next press will hit, then
// sends press, move and release, and reads the compass back from the host's profile. Press
// coordinates therefore do not pick the part, which is why buttons are pressed at (1, 1); they
// matter as the start of a drag. In the default 1001-pixel view one pixel is 1000 normalized
// units.
class CompassEditing : public ::testing::Test {
protected:
    CompassEditing() {
        PcCompass c;
        c.centreX = 500000;
        c.centreY = 500000;
        c.innerRadius = 100000;
        c.outerRadius = 200000;
        // Called after the centre and radii are set, because the compass is all it gets to work
        // the four points out from.
        place_diagonals(c);
        host.profile.compasses.push_back(c);
        rig.editing();
    }
    // Looked up again on each call, so it stays right after the list was changed; at() throws once
    // the list is empty.
    PcCompass& compass() { return host.profile.compasses.at(0); }
    void hit(int32_t part) { rig.hit(part); }

    // Must stay declared before host and editor: both references bind to its members, and members
    // are initialized in order of declaration.
    EditorRig rig;
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;
};

TEST_F(CompassEditing, DragMovesCentreAndDiagonalsAndStopsAtTheEdge) {
    const PcPoint d0 = compass().diagonalPoints[0];
    hit(8);
    EXPECT_TRUE(rig.press(500, 500));
    EXPECT_TRUE(editor.compass_selected());
    // 100 pixels right and 50 up from the press: the centre goes from (500000, 500000) to (600000,
    // 450000), and the diagonal points take the same offset.
    rig.move(600, 450);
    EXPECT_EQ(compass().centreX, 600000);
    EXPECT_EQ(compass().centreY, 450000);
    EXPECT_EQ(compass().diagonalPoints[0], (PcPoint{d0.x + 100000, d0.y - 50000}));
    // The outer radius is 200 pixels of 1001: the centre stops 200000 from the edge.
    rig.move(1000, 0);
    EXPECT_EQ(compass().centreX, 800000);
    EXPECT_EQ(compass().centreY, 200000);
    // A lower bound on purpose: the two moves must have caused at least two resets, and further
    // ones do no harm here.
    EXPECT_GE(host.compassResets, 2);
    EXPECT_TRUE(rig.release(1000, 0));
    EXPECT_FALSE(editor.compass_dragging());
    EXPECT_FALSE(host.captured);
}

TEST_F(CompassEditing, DragDoesNotResumeAfterEditModeWasOff) {
    hit(8);
    rig.press(500, 500);
    rig.move(520, 500);
    editor.set_edit_mode(false);
    EXPECT_FALSE(host.captured);
    rig.editing();
    // Switching edit mode off ended the drag for good. The move is not taken, and the centre keeps
    // the 520000 reached by the 20-pixel move before.
    EXPECT_FALSE(rig.move(700, 700));
    EXPECT_EQ(compass().centreX, 520000);
    EXPECT_FALSE(editor.compass_dragging());
}

TEST_F(CompassEditing, EdgeMarginFollowsEachAxisOfTheWindow) {
    // Wide and low, so that a margin worked out from one side alone would give a wrong limit on
    // the other.
    host.area = EditorViewArea{0, 0, 2001, 401};
    hit(8);
    rig.press(1000, 200);
    rig.move(0, 0);
    // 200 pixels of 2001 wide, but at most half of 401 high.
    EXPECT_EQ(compass().centreX, pixels_to_normalized(200, 2001));
    // A margin of half the height leaves one allowed position, the middle, so the centre cannot
    // move up or down at all.
    EXPECT_EQ(compass().centreY, 500000);
}

TEST_F(CompassEditing, DiagonalPointOnTheCentreResetsAllFour) {
    compass().diagonalPoints[1] = {650000, 300000};
    hit(15);
    rig.nextHit.diagonalIndex = 1;
    EXPECT_TRUE(rig.press(650, 300));
    // Exactly on the centre the point has no direction from it, so there is nothing to limit the
    // distance along; the four default positions are restored instead.
    rig.move(500, 500);
    // Copied after the move, so it has the same centre and radii; recomputing its points gives the
    // defaults for exactly this compass.
    PcCompass expected = compass();
    place_diagonals(expected);
    EXPECT_EQ(compass().diagonalPoints, expected.diagonalPoints);
    EXPECT_TRUE(rig.release(500, 500));
    EXPECT_EQ(editor.diagonal_drag_index(), -1);
}

TEST_F(CompassEditing, DiagonalPointIsKeptBetweenAThirdOfTheInnerAndTheOuterRadius) {
    hit(15);
    rig.nextHit.diagonalIndex = 3;
    rig.press(600, 600);
    // 400000 right of the centre is cut to the outer radius of 200000, giving x = 700000. The
    // direction is kept and just the distance changes.
    rig.move(900, 500);
    EXPECT_EQ(compass().diagonalPoints[3], (PcPoint{700000, 500000}));
    // 5000 from the centre is pushed out to a third of the inner radius, 100000 / 3 = 33333,
    // giving x = 533333.
    rig.move(505, 500);
    EXPECT_EQ(compass().diagonalPoints[3], (PcPoint{533333, 500000}));
}

TEST_F(CompassEditing, CardinalSectorDraggedFortyFiveDegreesFromUpIsLimitedTo110) {
    hit(14);
    // Kind 0 with index 0 is the forward sector. Its width grows by 200 for 45 degrees between the
    // pointer and the sector's own direction, and is then limited to 25..110.
    rig.nextHit.sectorKind = 0;
    rig.nextHit.sectorIndex = 0;
    EXPECT_TRUE(rig.press(500, 300));
    EXPECT_TRUE(editor.sector_dragging());
    // 100 right and 100 up of the centre is 45 degrees from up: 200, limited to 110.
    rig.move(600, 400);
    EXPECT_EQ(compass().forwardSector, 110);
    rig.move(520, 100);  // about 2.9 degrees from up: 32 before the lower limit
    EXPECT_EQ(compass().forwardSector, 25);
    rig.move(600, 100);  // atan(100/400) = 14.04 degrees = 62.4
    EXPECT_EQ(compass().forwardSector, 62);
    EXPECT_TRUE(rig.release(600, 100));
    EXPECT_FALSE(editor.sector_dragging());
}

TEST_F(CompassEditing, DiagonalSectorOnItsOwnDirectionGivesTheMinimumAndUpdatesTheMean) {
    hit(14);
    rig.nextHit.sectorKind = 1;
    rig.nextHit.sectorIndex = 3;
    rig.press(600, 600);
    // On the line from the centre through (600, 600) the angle is 0, so the width falls to the
    // lower limit of a diagonal sector, 15.
    rig.move(700, 700);
    EXPECT_EQ(compass().diagonalSectors[3], 15);
    // The single value is kept in step with the four by integer division: 165 / 4 = 41.
    EXPECT_EQ(compass().diagonalSector, (50 + 50 + 50 + 15) / 4);
    rig.move(700, 500);  // 45 degrees off the diagonal: 200, limited to 60
    EXPECT_EQ(compass().diagonalSectors[3], 60);
}

TEST_F(CompassEditing, SectorPointerOnTheCentreChangesNothing) {
    hit(14);
    rig.nextHit.sectorKind = 0;
    rig.nextHit.sectorIndex = 1;
    rig.press(300, 500);
    // Taken after the press, so that an install caused by the press itself does not count.
    const int installs = host.installs;
    // With the pointer on the centre there is no angle to measure, so the move must leave the
    // width alone and install nothing.
    rig.move(500, 500);
    EXPECT_EQ(host.installs, installs);
}

TEST_F(CompassEditing, KeyGroupRebindRefusesMouseInput) {
    hit(11);
    // Key group 2 is Down and group 0, used further below, is Up.
    rig.nextHit.compassKey = 2;
    host.captures.push_back(keys_capture({40}, u"下"));
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(compass().groups[PcCompass::Down].keys, (PcKeyList{40}));
    EXPECT_EQ(compass().groups[PcCompass::Down].label, u"下");
    EXPECT_TRUE(editor.compass_selected());
    // The last argument is a mouse code. A capture that holds one is refused as a whole: the key
    // 40 in it is not stored either, so Up stays empty.
    host.captures.push_back(keys_capture({40}, u"下+左键", 1));
    editor.rebind_compass_keys(0);
    EXPECT_TRUE(compass().groups[PcCompass::Up].keys.empty());
}

TEST_F(CompassEditing, DeleteRemovesEveryCompass) {
    // A second compass shows that deleting clears the whole list and not just the selected entry.
    host.profile.compasses.push_back(compass());
    hit(8);
    rig.press(500, 500);
    rig.release(500, 500);
    hit(10);
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_TRUE(host.profile.compasses.empty());
    EXPECT_FALSE(editor.compass_selected());
    editor.open_compass_dialog();
    EXPECT_FALSE(host.compassSeed) << "no compass: no dialog";
}

TEST_F(CompassEditing, OptionsDialogIsSeededFromTheCompass) {
    compass().mode = 1;
    compass().sectorSpeed = 7;
    hit(9);
    EXPECT_TRUE(rig.press(1, 1));
    ASSERT_TRUE(host.compassSeed);
    EXPECT_EQ(host.compassSeed->mode, 1);
    EXPECT_EQ(host.compassSeed->outerRadius, 200000);
    EXPECT_EQ(host.compassSeed->sectorSpeed, 7);
    EXPECT_EQ(host.dialogContext, 0);
}

TEST_F(CompassEditing, OptionsResultIsLimitedAndKeepsTheGap) {
    // Nearly every number here lies outside its range or conflicts with its partner, so one call
    // shows the limits together.
    PcCompassOptions rec;
    rec.mode = 1;
    rec.reverse = true;
    rec.innerRadius = 90000;
    rec.outerRadius = 100000;
    rec.speedX = 99;
    rec.forwardSector = 200;
    rec.diagonalSector = 5;
    rec.minSector = 95;
    rec.maxSector = 10;
    rec.sectorSpeed = 0;
    rec.mouseSteady = true;
    rec.mouseMax = 100;
    rec.mouseSpeed = 1;
    rec.duration = 9999;
    editor.apply_compass_dialog_result(rec);
    const PcCompass& c = compass();
    EXPECT_EQ(c.mode, 1);
    EXPECT_TRUE(c.reverse);
    EXPECT_EQ(c.innerRadius, 90000);
    // The outer radius is raised to keep 30000 between the two: 90000 + 30000 = 120000. The inner
    // radius has priority and stays.
    EXPECT_EQ(c.outerRadius, 120000);
    EXPECT_EQ(c.speedX, 30);
    EXPECT_EQ(c.forwardSector, 110);
    EXPECT_EQ(c.diagonalSector, 15);
    // One width from the dialog is limited first and then written to all four diagonal sectors, as
    // it differs from their former mean.
    EXPECT_EQ(c.diagonalSectors, (std::array<int32_t, 4>{15, 15, 15, 15}));
    EXPECT_EQ(c.minSector, 95);
    // The maximum must stay above the minimum: 10 is raised to 95 + 1.
    EXPECT_EQ(c.maxSector, 96);
    EXPECT_EQ(c.sectorSpeed, 1);
    EXPECT_TRUE(c.mouseSteady);
    EXPECT_EQ(c.mouseMax, 80);
    EXPECT_EQ(c.mouseSpeed, 5);
    EXPECT_EQ(c.duration, 8000);
    // The diagonal points now lie within the new outer radius.
    for (const PcPoint& p : c.diagonalPoints) {
        // The extra 0.5 allows for the points being rounded to whole units.
        EXPECT_LE(std::hypot(p.x - c.centreX, p.y - c.centreY), 120000.5);
    }
}

// The dialog shows one diagonal sector, the mean of the four that the handles on the picture set
// one by one: confirming it with another change keeps the four; a new mean replaces them.
TEST_F(CompassEditing, AnOptionsResultKeepsTheDiagonalSectorsUnlessItChangesTheirMean) {
    compass().diagonalSectors = {20, 30, 40, 50};
    compass().diagonalSector = 35;
    hit(9);
    ASSERT_TRUE(rig.press(1, 1));
    ASSERT_TRUE(host.compassSeed);
    // Starts from what the dialog was given, so that the mode is the one value that differs. The
    // mean (20 + 30 + 40 + 50) / 4 = 35 comes back unchanged and the four widths survive.
    PcCompassOptions rec = *host.compassSeed;
    EXPECT_EQ(rec.diagonalSector, 35);
    rec.mode = 2;
    editor.apply_compass_dialog_result(rec);
    EXPECT_EQ(compass().mode, 2);
    EXPECT_EQ(compass().diagonalSectors, (std::array<int32_t, 4>{20, 30, 40, 50}));
    EXPECT_EQ(compass().diagonalSector, 35);

    // 45 is no longer the mean of the four, so it counts as a new width for all of them.
    rec.diagonalSector = 45;
    editor.apply_compass_dialog_result(rec);
    EXPECT_EQ(compass().diagonalSectors, (std::array<int32_t, 4>{45, 45, 45, 45}));
    EXPECT_EQ(compass().diagonalSector, 45);
}

}  // namespace
