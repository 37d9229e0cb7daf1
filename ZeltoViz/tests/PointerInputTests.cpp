/*
 * Exercises PointerInput against a real MetalRenderer built on the GPU fixture. Pointer positions
 * become clip coordinates, and drags with the left or right button rotate the arcball camera.
 * Wheel and pinch events zoom the camera, and single clicks fire the renderer's globe callback.
 * The fixture hands PointerInput two clocks as lambdas that read its own fields, so each test
 * moves time by assigning clock or steady. Camera results are compared with a separate
 * ArcballCamera given the same rotate and zoom calls, and lastInteractionTime shows whether an
 * event counted as camera input.
 */
#include "ZeltoViz/PointerInput.hpp"

#include "GpuFixture.hpp"

#include <gtest/gtest.h>

using namespace testsupport;

namespace zelto::test {
namespace {

using Button = PointerInput::Button;

class PointerInputTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        // If the GPU fixture failed to set up there is no device to build a renderer on, so setup
        // stops here.
        if (HasFatalFailure()) return;
        renderer = MetalRenderer::make(device);
        ASSERT_TRUE(renderer);
        // Starts at 0 so a test can tell whether an event stamped the interaction time with the
        // fixture's clock, which starts at 1000.
        renderer->lastInteractionTime = 0;
        renderer->onClickGlobe = [this] { ++clicks; };
        // The lambdas read clock and steady on every call, so assigning those fields later changes
        // the time PointerInput sees.
        input = std::make_unique<PointerInput>(renderer.get(), [this] { return clock; }, [this] { return steady; });
        // A 200 by 100 view: the cases below fit clip x = x / 100 - 1 and clip y = 1 - y / 50, so
        // (50, 25) gives (-0.5, 0.5).
        input->setViewSize(200, 100);
    }

    // The renderer's camera as it starts.
    static ArcballCamera referenceCamera() { return ArcballCamera(5.0f, -1.66f, 0.3f); }

    // Exact comparisons, so expected must receive the same sequence of rotate and zoom calls as
    // the renderer's camera.
    void expectCamera(const ArcballCamera& expected) {
        EXPECT_FLOAT_EQ(renderer->camera().azimuth(), expected.azimuth());
        EXPECT_FLOAT_EQ(renderer->camera().elevation(), expected.elevation());
        EXPECT_FLOAT_EQ(renderer->camera().distance, expected.distance);
    }

    std::unique_ptr<MetalRenderer> renderer;
    std::unique_ptr<PointerInput> input;
    double clock = 1000.0;  // the system clock's seconds
    double steady = 0.0;    // a steady clock's
    int clicks = 0;
};

TEST_F(PointerInputTest, MovementSetsClipCoordinatesWithYUp) {
    struct Case {
        double x, y;
        float clipX, clipY;
    };
    const std::vector<Case> cases = {
        {200, 0, 1, 1},      // top right
        {0, 100, -1, -1},    // bottom left
        {100, 50, 0, 0},     // centre
        {50, 25, -0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        input->pointerMoved(c.x, c.y);
        EXPECT_FLOAT_EQ(renderer->mouseClipX, c.clipX);
        EXPECT_FLOAT_EQ(renderer->mouseClipY, c.clipY);
    }
    EXPECT_EQ(renderer->lastInteractionTime, 0);  // moving is no camera input

    // With height 0 the move is dropped, so the clip position keeps (-0.5, 0.5) from the last
    // case.
    input->setViewSize(200, 0);  // a view without height changes nothing
    input->pointerMoved(10, 10);
    EXPECT_FLOAT_EQ(renderer->mouseClipX, -0.5f);
    EXPECT_FLOAT_EQ(renderer->mouseClipY, 0.5f);
}

TEST_F(PointerInputTest, DragsWithEitherButtonRotateByThePointersTravel) {
    for (Button button : {Button::left, Button::right}) {
        SCOPED_TRACE(button == Button::left ? "left" : "right");
        const float az = renderer->camera().azimuth();
        const float el = renderer->camera().elevation();
        // Built from the camera's current angles, because the left-button pass has already rotated
        // the camera before the right-button pass starts.
        ArcballCamera expected(5.0f, az, el);
        expected.distance = renderer->camera().distance;

        input->buttonPressed(button, 50, 50);
        input->pointerMoved(60, 47);
        input->pointerMoved(75, 40);
        // Each move rotates by its travel since the previous position: (60, 47) - (50, 50) = (10,
        // -3), then (75, 40) - (60, 47) = (15, -7).
        expected.rotate(10, -3);
        expected.rotate(15, -7);
        expectCamera(expected);
        EXPECT_NE(renderer->camera().azimuth(), az);
        EXPECT_NE(renderer->camera().elevation(), el);
        EXPECT_EQ(renderer->lastInteractionTime, clock);

        input->buttonReleased(button);
        // After release a move only updates the clip position, so the camera must still equal
        // expected.
        input->pointerMoved(150, 90);  // a plain move again
        expectCamera(expected);
        // Advancing the clock gives the second pass a different stamp from the first.
        clock += 10;
    }
    // The middle button does not drag.
    const float az = renderer->camera().azimuth();
    input->buttonPressed(Button::other, 10, 10);
    input->pointerMoved(90, 10);
    EXPECT_EQ(renderer->camera().azimuth(), az);
}

TEST_F(PointerInputTest, WheelAndPinchZoomOncePerEvent) {
    ArcballCamera expected = referenceCamera();
    input->scrolled(1.0f);
    expected.zoom(1.0f);
    expectCamera(expected);
    EXPECT_NE(renderer->camera().distance, referenceCamera().distance);
    EXPECT_EQ(renderer->lastInteractionTime, clock);

    clock += 1;
    input->scrolled(-2.0f);
    expected.zoom(-2.0f);
    expectCamera(expected);

    // A pinch of 0.05 zooms by 1.
    clock += 1;
    input->magnified(0.05f);
    expected.zoom(1.0f);
    expectCamera(expected);
    EXPECT_EQ(renderer->lastInteractionTime, clock);

    input->scrolled(std::nanf(""));  // ignored
    expectCamera(expected);
}

// Presses in turn, each at a time of the steady clock, after a step of the
// system clock: the gaps are the steady clock's alone.
TEST_F(PointerInputTest, OnlyASingleClickCallsTheClickCallback) {
    const struct {
        const char* name;
        Button button;
        double x, y;
        double steadyAt, systemStep;
        int count, clicks;
    } presses[] = {
        {"a single click", Button::left, 20, 20, 1.0, 0, 1, 1},
        {"second click of a double click", Button::left, 21, 20, 1.2, 0, 2, 1},
        {"later: a new single click", Button::left, 21, 20, 2.0, 0, 1, 2},
        {"soon, but elsewhere", Button::left, 80, 20, 2.1, 0, 1, 3},
        {"other buttons never click", Button::right, 80, 20, 2.2, 0, 1, 3},
        {"later, the system clock stepped back", Button::left, 80, 20, 7.0, -4.95, 1, 4},
        {"soon, the system clock stepped an hour on", Button::left, 80, 20, 7.2, 3600, 2, 4},
    };
    // Each press is released at once. At steady time 1.0 and then 1.2 near (20, 20) and (21, 20)
    // the presses form a double click: count 2 and no callback. At 2.0, 0.8 s later, a new single
    // click starts. At 2.1 the press at x 80 is too far away. At 7.0 the press is 4.8 steady
    // seconds on, even though the system clock went back. At 7.2 it is 0.2 steady seconds on, a
    // double click despite the hour's step.
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        steady = p.steadyAt;
        // The system clock moves, but click gaps are measured on steady alone.
        clock += p.systemStep;
        input->buttonPressed(p.button, p.x, p.y);
        input->buttonReleased(p.button);
        EXPECT_EQ(input->lastClickCount(), p.count);
        EXPECT_EQ(clicks, p.clicks);
    }
}

TEST_F(PointerInputTest, NothingHappensWithoutARenderer) {
    // The fixture still owns renderer, so its fields can be checked after input has been detached
    // from it.
    input->setRenderer(nullptr);
    input->scrolled(3);
    input->magnified(0.5f);
    input->buttonPressed(Button::left, 1, 1);
    input->pointerMoved(50, 60);
    input->buttonReleased(Button::left);
    input->pointerMoved(10, 10);
    expectCamera(referenceCamera());
    EXPECT_EQ(clicks, 0);
    // No move reached the renderer, so the clip position keeps its starting value.
    EXPECT_EQ(renderer->mouseClipX, 0);
    EXPECT_EQ(renderer->lastInteractionTime, 0);
}

} // namespace
} // namespace zelto::test
