// The page-dot control: where its knobs go, which one is selected, what a
// click does (enabled, disabled, without an action) and how knobs draw.
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "settings/MBPageControlView.h"

using namespace vtt;

namespace {

using Status = MBPageControlKnobView::Status;

// One row of knobs and the geometry expected of it; firstX, side and step are the results, the
// other numbers are the input.
struct LayoutCase {
    const char *name;
    int pages;
    QSize size;
    // A percentage of the control's height that the knob loses: at height 20 an inset of 25 leaves
    // a side of 20 - 5 = 15.
    double inset;
    bool distribute;
    double distance;
    double firstX;
    double side;
    // From one knob's left edge to the next one's, so side plus gap, and 0 where there is no
    // second knob.
    double step;
};

class PageControlLayout : public ::testing::TestWithParam<LayoutCase> {};

// A control of that size, configured by property names as a scene does.
std::unique_ptr<MBPageControlView> makeControl(int pages, QSize size = QSize(120, 20))
{
    auto control = std::make_unique<MBPageControlView>(QRect(QPoint(0, 0), size));
    control->setProperty("numberOfPages", pages);
    control->awakeFromNib();
    return control;
}

// Lists the states in row order, so that one comparison covers the whole row, including the knobs
// that should not have changed.
QList<Status> statuses(const MBPageControlView &control)
{
    QList<Status> result;
    for (const MBPageControlKnobView *knob : control.pages())
        result << knob->currentStatus();
    return result;
}

// The press alone triggers a knob; no release follows. The point (2, 2) is in the knob's own
// coordinates.
void click(MBPageControlKnobView *knob) { QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(2, 2)); }

} // namespace

TEST_P(PageControlLayout, KnobsSitWhereTheRowRuleSays)
{
    const LayoutCase c = GetParam();
    MBPageControlView control(QRect(QPoint(0, 0), c.size));
    control.setProperty("insetKnobHeight", c.inset);
    control.setProperty("distanceBetweenKnobs", c.distance);
    control.setProperty("distributeHorizontaly", c.distribute);
    // Set last, because a new count lays the row out at once and that layout has to find the
    // inset, the distance and the distribution already in place.
    control.setProperty("numberOfPages", c.pages);
    ASSERT_EQ(control.pages().size(), c.pages);
    for (int i = 0; i < c.pages; ++i) {
        const QRectF frame = control.pages().at(i)->frame();
        EXPECT_NEAR(frame.x(), c.firstX + i * c.step, 1e-9) << i;
        EXPECT_NEAR(frame.width(), c.side, 1e-9);
        EXPECT_NEAR(frame.height(), c.side, 1e-9);
        // Knobs are centred vertically on fractions of a pixel: (20 - 15) / 2 = 2.5.
        EXPECT_NEAR(frame.y(), (c.size.height() - c.side) / 2.0, 1e-9);
        EXPECT_EQ(control.pages().at(i)->id(), i);
    }
}

// The distance of 6 counts only where distribution is off: five distributed knobs are 15 + 25 / 6
// apart, five fixed ones 15 + 6 = 21. With inset 100 the knobs have no width, so three of them
// share 90 in four gaps of 22.5.
INSTANTIATE_TEST_SUITE_P(
    Rows, PageControlLayout,
    ::testing::Values(
        // One distributed knob is centred: (100 - 15) / 2.
        LayoutCase{"single_centred", 1, QSize(100, 20), 25, true, 6, 42.5, 15, 0},
        // Five knobs, six equal gaps of (100 - 75) / 6.
        LayoutCase{"distributed", 5, QSize(100, 20), 25, true, 6, 25.0 / 6, 15, 15 + 25.0 / 6},
        // Fixed spacing, centred: (200 - (4 * 6 + 5 * 15)) / 2.
        LayoutCase{"fixed_spacing", 5, QSize(200, 20), 25, false, 6, 50.5, 15, 21},
        // A row wider than the control starts left of it: (50 - 120) / 2.
        LayoutCase{"wider_than_control", 6, QSize(50, 20), 25, false, 6, -35, 15, 21},
        // No room left around a knob of inset 100.
        LayoutCase{"inset_100", 3, QSize(90, 20), 100, true, 6, 22.5, 0, 22.5}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PageControl, EveryPropertyOfTheTableCanBeSetByName)
{
    MBPageControlView control(QRect(0, 0, 100, 20));
    // The names must match the declared properties letter for letter, odd spelling included. The
    // page count precedes the selected page, since a selection is reduced by the count when it is
    // stored.
    const QList<std::pair<const char *, QVariant>> values{
        {"distanceBetweenKnobs", 3.0},      {"insetKnobHeight", 40.0},
        {"circleBackgroundColor", QColor(Qt::blue)}, {"circleBorderWidth", 2.0},
        {"circleBorderColor", QColor(Qt::green)},    {"circleSelectedColor", QColor(Qt::cyan)},
        {"circleSelectedBorderColor", QColor(Qt::magenta)}, {"circleHoverBorderColor", QColor(Qt::yellow)},
        {"circleInsetPercent", 20.0},       {"viewBorderColor", QColor(Qt::black)},
        {"viewBorderWidth", 1.0},           {"viewBackgroundColor", QColor(Qt::gray)},
        {"viewCornerRadius", 8.0},          {"numberOfPages", 4},
        {"selectedPage", 2},                {"distributeHorizontaly", false}};
    for (const auto &[name, value] : values) {
        // For a name the class does not declare, setProperty() returns false but still adds a
        // dynamic property, which the next check would read back without complaint. Only this
        // result exposes a misspelt name.
        EXPECT_TRUE(control.setProperty(name, value)) << name;
        EXPECT_EQ(control.property(name), value) << name;
    }
    // The control hands its look to every knob it lays out.
    control.layoutKnobs();
    // Fetched after the layout, because a layout replaces the knobs and an older pointer would
    // lead to a discarded one.
    const MBPageControlKnobView *knob = control.pages().at(2);
    EXPECT_EQ(knob->look().circleBackgroundColor, QColor(Qt::blue));
    EXPECT_EQ(knob->look().circleSelectedBorderColor, QColor(Qt::magenta));
    EXPECT_EQ(knob->look().circleHoverBorderColor, QColor(Qt::yellow));
    EXPECT_DOUBLE_EQ(knob->look().circleInsetPercent, 20.0);
    EXPECT_EQ(knob->currentStatus(), Status::selected);
}

TEST(PageControl, DefaultsOfTheControlAndOfAKnobUsedAlone)
{
    MBPageControlView control;
    EXPECT_EQ(control.numberOfPages(), 5);
    EXPECT_EQ(control.selectedPage(), 0);
    EXPECT_TRUE(control.distributeHorizontaly());
    EXPECT_TRUE(control.pages().isEmpty()); // no knob before the first layout
    // The colour is built from the same fractions, so that rounding to the stored channel values
    // is the same on both sides.
    EXPECT_EQ(control.circleSelectedColor(), QColor::fromRgbF(0.306f, 0.824f, 0.341f, 1.0f));
    EXPECT_EQ(control.circleHoverBorderColor(), QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f));
    MBPageControlKnobView knob;
    // Red is the knob's own default; a knob inside a control gets the control's light grey
    // instead, along with the rest of the look.
    EXPECT_EQ(knob.look().circleHoverBorderColor, QColor(Qt::red));
    EXPECT_EQ(knob.currentStatus(), Status::inactive);
}

TEST(PageControl, SelectedPageIsKeptModuloTheCountWithItsSign)
{
    // The rule is C++'s remainder, which keeps the sign of the dividend: 7 % 5 = 2, but -6 % 5 =
    // -1 and not 4.
    const struct {
        int value;
        int stored;
    } cases[] = {{0, 0}, {3, 3}, {5, 0}, {7, 2}, {-1, -1}, {-6, -1}};
    for (const auto &c : cases) {
        auto control = makeControl(5);
        control->setSelectedPage(c.value);
        EXPECT_EQ(control->selectedPage(), c.stored) << c.value;
        // The dots follow only at the next layout.
        EXPECT_EQ(statuses(*control).first(), Status::selected) << c.value;
        control->layoutKnobs();
        // A negative selection matches no knob, and currentPage() reports that as -1.
        EXPECT_EQ(control->currentPage(), c.stored < 0 ? -1 : c.stored) << c.value;
    }
}

TEST(PageControl, ClickingAKnobSelectsItAndSendsTheActionOnce)
{
    auto control = makeControl(5);
    // Collecting the senders checks two things in one comparison: that the action ran exactly once
    // and that it was handed this control.
    QList<MBPageControlView *> senders;
    control->setAction([&](MBPageControlView &sender) { senders << &sender; });
    click(control->pages().at(3));
    EXPECT_EQ(senders, QList<MBPageControlView *>{control.get()});
    EXPECT_EQ(statuses(*control),
              (QList<Status>{Status::inactive, Status::inactive, Status::inactive, Status::selected, Status::inactive}));
    // A click updates the stored selection as well as the knobs, so a later layout keeps page 3
    // selected.
    EXPECT_EQ(control->selectedPage(), 3);
    EXPECT_EQ(control->currentPage(), 3);
}

TEST(PageControl, AClickWithoutAnActionOnlyWritesTheReminder)
{
    auto control = makeControl(3);
    // Everything printed from here until GetCapturedStdout() is collected, and the whole text is
    // compared, so any additional output would fail the test too.
    testing::internal::CaptureStdout();
    click(control->pages().at(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Are you sure you didn't forget to connect an action to this control?\n");
    // The selection moves even though there is nobody to tell.
    EXPECT_EQ(control->currentPage(), 1);
}

TEST(PageControl, ADisabledControlIgnoresClicksAndDrawsInTheDisabledColour)
{
    auto control = makeControl(4);
    int sent = 0;
    control->setAction([&](MBPageControlView &) { ++sent; });
    control->setEnabled(false);
    EXPECT_DOUBLE_EQ(control->alphaValue(), 0.7);
    // The knob would ask, but the control changes nothing.
    control->aKnobHasBeenSelected(*control->pages().at(2));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(control->currentPage(), 0);
    const QColor disabled = MBPageControlKnobView::disabledControlTextColor();
    EXPECT_EQ(control->pages().at(0)->ringColor(), disabled);
    EXPECT_EQ(control->pages().at(0)->dotColor(), disabled);
    EXPECT_EQ(control->pages().at(1)->ringColor(), disabled);
    // An invalid colour stands for no dot at all: an unselected knob has only its ring.
    EXPECT_FALSE(control->pages().at(1)->dotColor().isValid());

    // Enabling brings back the opacity and the colours by itself, without a call to layoutKnobs().
    control->setEnabled(true);
    EXPECT_DOUBLE_EQ(control->alphaValue(), 1.0);
    EXPECT_EQ(control->pages().at(0)->ringColor(), control->circleSelectedBorderColor());
    EXPECT_EQ(control->pages().at(0)->dotColor(), control->circleSelectedColor());
    EXPECT_EQ(control->pages().at(1)->ringColor(), control->circleBorderColor());
}

TEST(PageControl, ThePointerTurnsInactiveKnobsToHoverButLeavesTheSelectedOne)
{
    auto control = makeControl(3);
    // A colour of its own for hovering, so that the ring check below cannot pass on a default. The
    // knobs are fetched afterwards, in case setting it exchanged them.
    control->setProperty("circleHoverBorderColor", QColor(Qt::darkBlue));
    MBPageControlKnobView *selected = control->pages().at(0);
    MBPageControlKnobView *other = control->pages().at(1);
    // The events are sent straight to the knobs, so neither a shown window nor a real pointer is
    // needed. sendEvent() leaves ownership with the caller, which is why the same two objects on
    // the stack can serve both knobs.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(selected, &enter);
    EXPECT_EQ(selected->currentStatus(), Status::selected);
    QApplication::sendEvent(other, &enter);
    EXPECT_EQ(other->currentStatus(), Status::hover);
    EXPECT_EQ(other->ringColor(), QColor(Qt::darkBlue));
    QApplication::sendEvent(other, &leave);
    EXPECT_EQ(other->currentStatus(), Status::inactive);
    // Leaving must not reset the selected knob to inactive, as it does with a hovering one.
    QApplication::sendEvent(selected, &leave);
    EXPECT_EQ(selected->currentStatus(), Status::selected);
}

TEST(PageControl, RecolouringTheSelectedRingReachesTheSelectedKnob)
{
    auto control = makeControl(3);
    control->setProperty("circleSelectedBorderColor", QColor(Qt::darkRed));
    // Read without a layout in between: setting the property is enough for the ring to change.
    EXPECT_EQ(control->pages().at(0)->ringColor(), QColor(Qt::darkRed));
    EXPECT_EQ(control->pages().at(1)->ringColor(), control->circleBorderColor());
}

TEST(PageControl, LayoutsReplaceTheKnobsAndFollowTheCount)
{
    auto control = makeControl(4);
    // With the layout in makeControl() these make three, and the row must still have 4 knobs
    // instead of 12.
    control->layoutKnobs();
    control->layoutKnobs();
    EXPECT_EQ(control->pages().size(), 4);
    // The count never drops below one: 0 and -3 both leave a single knob, and the getter returns
    // the corrected number, not the one passed in.
    const struct {
        int count;
        int knobs;
    } counts[] = {{6, 6}, {2, 2}, {0, 1}, {-3, 1}};
    for (const auto &c : counts) {
        control->setNumberOfPages(c.count);
        EXPECT_EQ(control->pages().size(), c.knobs) << c.count;
        EXPECT_EQ(control->numberOfPages(), c.knobs) << c.count;
    }
    // The knobs of earlier layouts are gone once the event loop has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Replaced knobs stay children of the control until their deferred deletion is processed.
    // Without the call above, the search would also find those of the earlier rows; now only the
    // single knob of the last count is left.
    EXPECT_EQ(control->findChildren<MBPageControlKnobView *>().size(), 1);
}
