// Models tell of their changes: each setter that changes a value tells once, one given the value the
// model has tells nothing, a list tells of blocks coming, going and moving and passes on what
// changes inside its blocks, however deep, and a copy is told apart from its original.
#include <functional>
#include <gtest/gtest.h>

#include "model/PTBlockModel.h"
#include "synthesis/PTAudioClip.h"

namespace {

// What a signal told: how often, and the arguments of each time (ints only).
struct Heard {
    // One entry per emission, in order, so calls.at(1).at(0) is the first argument of the second
    // emission. A signal without arguments adds an empty entry and still counts.
    std::vector<std::vector<int>> calls;
    int count() const { return int(calls.size()); }
    template <class Sender, class... Args> Heard(Sender* sender, void (Sender::*signal)(Args...)) {
        // The lambda keeps this and the connection lasts as long as the sender, so a Heard must
        // stay where it was built, and the sender must not emit this signal once the Heard is
        // gone.
        QObject::connect(sender, signal, [this](Args... args) { calls.push_back({int(args)...}); });
    }
};

struct SetterCase {
    const char* name;
    std::function<std::shared_ptr<PTBlockModel>()> make;
    // Runs twice on the same model, so it has to give a fixed value that differs from the one a
    // new model starts with.
    std::function<void(PTBlockModel&)> set;
};

template <class T> std::shared_ptr<PTBlockModel> make() { return std::make_shared<T>(); }
// The cast is unchecked: T must be the type the case makes or a base of it, as PTCurveBlockModel
// is for the line and sine blocks.
template <class T> T& as(PTBlockModel& m) { return static_cast<T&>(m); }

TEST(ModelChanges, EverySetterTellsOnceAndTheSameValueTellsNothing) {
    // The clip case creates its clip once, in the capture, so both runs pass the same pointer; a
    // clip made inside the body would be a new value each time and tell twice.
    const std::vector<SetterCase> cases = {
        {"width", make<PTLineBlockModel>, [](PTBlockModel& m) { m.setWidth(120); }},
        {"width unchecked", make<PTLineBlockModel>, [](PTBlockModel& m) { m.setWidthUnchecked(5); }},
        {"minimum width", make<PTLineBlockModel>, [](PTBlockModel& m) { m.setMinWidth(80); }},
        {"flip", make<PTSineBlockModel>, [](PTBlockModel& m) { m.setFlipped(true); }},
        {"position", make<PTLineBlockModel>, [](PTBlockModel& m) { m.setPosition(PTBlockModel::Lower); }},
        {"colour", make<PTLineBlockModel>, [](PTBlockModel& m) { m.setColor(ArchiveColor{1, 0, 0, 1}); }},
        {"resizable", make<PTLineBlockModel>, [](PTBlockModel& m) { m.setResizable(false); }},
        {"lock", make<PTLineBlockModel>, [](PTBlockModel& m) { m.setLocked(true); }},
        {"curve values", make<PTLineBlockModel>, [](PTBlockModel& m) { as<PTCurveBlockModel>(m).setValues(0.3, 0.4); }},
        {"left value", make<PTSineBlockModel>, [](PTBlockModel& m) { as<PTCurveBlockModel>(m).setLeftValue(0.5); }},
        {"randomness", make<PTRandomBlockModel>, [](PTBlockModel& m) { as<PTRandomBlockModel>(m).setRandomness(0.9f); }},
        {"nodes", make<PTRandomBlockModel>, [](PTBlockModel& m) { as<PTRandomBlockModel>(m).setNodes({0.5, -0.5}); }},
        {"loop count", make<PTLoopBlockModel>, [](PTBlockModel& m) { as<PTLoopBlockModel>(m).setLoopCount(7); }},
        {"fade values", make<PTFadeBlockModel>, [](PTBlockModel& m) { as<PTFadeBlockModel>(m).setValues(1, 0); }},
        {"fade flip", make<PTFadeBlockModel>, [](PTBlockModel& m) { m.setFlipped(true); }},
        {"middle frequency", make<PTSoundBlockModel>,
         [](PTBlockModel& m) { as<PTSoundBlockModel>(m).setMiddleFrequency(440); }},
        {"clip", make<PTSoundBlockModel>,
         [clip = std::make_shared<PTAudioClip>()](PTBlockModel& m) { as<PTSoundBlockModel>(m).setAudioClip(clip); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = c.make();
        // Connected after the model is made, so nothing told during construction is counted.
        Heard changed(model.get(), &PTBlockModel::changed);
        Heard contents(model.get(), &PTBlockModel::contentsChanged);
        c.set(*model);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(contents.count(), 1);
        // The counts are cumulative: staying at 1 means this second run told nothing.
        c.set(*model); // the value it has now
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(contents.count(), 1);
    }
}

TEST(ModelChanges, AFlipIsToldOnceWithTheValuesAlreadySwapped) {
    PTLineBlockModel line;
    line.setValues(0.2, 0.9);
    std::vector<double> seen;
    // The listener reads the model while the signal is being delivered. Were the signal sent
    // before the swap, seen would hold 0.2, 0.9.
    QObject::connect(&line, &PTBlockModel::changed, [&] { seen = {line.leftValue(), line.rightValue()}; });
    line.setFlipped(true);
    EXPECT_EQ(seen, (std::vector<double>{0.9, 0.2}));
}

TEST(ModelChanges, AListTellsWhatCameWentAndMovedAndPassesOnChangesInside) {
    PTBlockListModel list;
    Heard inserted(&list, &PTBlockListModel::inserted);
    Heard removed(&list, &PTBlockListModel::removed);
    Heard moved(&list, &PTBlockListModel::moved);
    Heard contents(&list, &PTBlockListModel::contentsChanged);

    auto line = std::make_shared<PTLineBlockModel>();
    auto loop = std::make_shared<PTLoopBlockModel>();
    auto inner = std::make_shared<PTSineBlockModel>();
    // Filled before it joins the list, so this change doesn't reach the contents count.
    loop->setBlocks({inner});
    ASSERT_TRUE(list.insert(0, line));
    ASSERT_TRUE(list.insert(5, loop)); // past the end: appended
    EXPECT_EQ(inserted.count(), 2);
    // The signal carries the index where the block landed, 1, not the 5 that was asked for.
    EXPECT_EQ(inserted.calls.at(1).at(0), 1);
    // Refused, changing nothing: the placeholder, a block already there, none.
    EXPECT_FALSE(list.insert(0, std::make_shared<PTPlaceholderBlockModel>()));
    EXPECT_FALSE(list.insert(0, line));
    EXPECT_FALSE(list.insert(0, nullptr));
    EXPECT_EQ(list.size(), 2u);
    // One for each accepted insert; the three refused ones added nothing.
    EXPECT_EQ(contents.count(), 2);

    // The change passes from the sine block to the loop holding it, and from there to the list,
    // which tells once.
    inner->setLeftValue(0.7); // two levels down
    EXPECT_EQ(contents.count(), 3);
    EXPECT_TRUE(list.move(1, 0));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(list.blocks().front(), loop);
    // A move to the same place is refused.
    EXPECT_FALSE(list.move(0, 0));

    auto gone = list.removeAt(0);
    EXPECT_EQ(gone, loop);
    EXPECT_EQ(removed.count(), 1);
    // Taken after the removal, so that only what the detached block does next is compared.
    const int before = contents.count();
    inner->setLeftValue(0.1); // no longer in the list
    EXPECT_EQ(contents.count(), before);
    // One block is left, so index 3 is past the end: removal gives null there, where insert would
    // append.
    EXPECT_EQ(list.removeAt(3), nullptr);

    list.setBlocks({std::make_shared<PTPlaceholderBlockModel>(), line});
    EXPECT_EQ(list.blocks(), PTBlockModelList{line}); // the placeholder never gets in
}

TEST(ModelChanges, ACopyIsNotHeardThroughItsOriginalsListeners) {
    PTBlockListModel list;
    auto loop = std::make_shared<PTLoopBlockModel>();
    loop->setBlocks({std::make_shared<PTLineBlockModel>()});
    list.insert(0, loop);
    Heard contents(&list, &PTBlockListModel::contentsChanged);
    auto copy = std::static_pointer_cast<PTLoopBlockModel>(loop->clone());
    // The cast lets Sender be deduced as PTBlockModel from both arguments; a PTLoopBlockModel
    // pointer would conflict with the signal's class and not compile.
    Heard copyContents(static_cast<PTBlockModel*>(copy.get()), &PTBlockModel::contentsChanged);
    static_cast<PTCurveBlockModel&>(*copy->blocks().front()).setRightValue(0.25);
    EXPECT_EQ(contents.count(), 0);
    EXPECT_EQ(copyContents.count(), 1); // the copy's own inner list tells the copy
    // Different pointers: the clone has inner blocks of its own instead of sharing the original's.
    EXPECT_NE(copy->blocks().front(), loop->blocks().front());
}

} // namespace
