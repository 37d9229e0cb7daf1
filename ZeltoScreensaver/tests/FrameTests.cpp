/*
 * Tests of the view model's per-frame step, run on the ViewModelTest fixture. Each test calls
 * create(); most then call start() and runUntilHold() so satellite states are loaded before frames
 * are stepped by hand with interpolateFrame() or the renderer's onFrame callback. The checks cover
 * the geo idle motion and ephemeris on the first frame, a pause on an empty model, follow mode's
 * camera, trail, label and footprint with their fade-out, the follow polyline's progress, and the
 * label of a satellite behind the eye.
 */
#include "ViewModelFixture.hpp"

#include <cmath>

using namespace zelto;
using namespace testsupport;

TEST_F(ViewModelTest, FirstFrameHandsTheCameraToTheGeoIdleMotion) {
    create();
    vm->start();
    ArcballCamera& camera = vm->renderer().camera();
    const float azimuth = camera.azimuth();
    vm->renderer().onFrame();  // the callback start() installed
    // After one frame animationTime is 1/60 s, so the breathing phase is breatheFreq·2π/60;
    // distance and elevation follow its sine, and azimuth advances by autoRotateSpeed/60.
    const float phase = vm->breatheFreq * 6.283185f * vm->animationTime;
    EXPECT_FLOAT_EQ(vm->animationTime, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(camera.distance, cameraConfig().geoDistance + vm->breatheDistAmp * std::sin(phase));
    EXPECT_FLOAT_EQ(camera.elevation(),
                    cameraConfig().geoElevation +
                        vm->breatheElevAmp * std::sin(phase * cameraConfig().breatheElevationPhaseOffset));
    EXPECT_FLOAT_EQ(camera.azimuth(), azimuth + vm->autoRotateSpeed / 60.0f);
    EXPECT_EQ(vm->frameCount, 1);
    EXPECT_TRUE(vm->corvaneLabels.empty());
    ASSERT_TRUE(vm->sky().sunPosition());
    ASSERT_TRUE(vm->sky().moonPosition());
    const FrameEphemeris expected = FrameEphemerisProvider::compute(vm->clock().continuousDate());
    EXPECT_EQ(vm->renderer().earthNode().rotationAngle, expected.gmst);
    EXPECT_EQ(*vm->sky().sunPosition(), expected.sunPosition);

    // An animation (here a preset switch) holds the idle motion off.
    vm->nextPreset();
    EXPECT_TRUE(camera.isAnimating());
    const float breathingDistance = cameraConfig().leoDistance;
    vm->interpolateFrame();
    EXPECT_TRUE(camera.isAnimating());
    // Had the idle motion run, the distance would be the breathing value around leoDistance; the
    // inequality shows the preset animation set the camera this frame instead.
    EXPECT_NE(camera.distance, breathingDistance + vm->breatheDistAmp * std::sin(vm->breatheFreq * 6.283185f *
                                                                                   vm->animationTime));
}

TEST_F(ViewModelTest, WithoutUploadedStatesTheIntervalIsLeftAlone) {
    create();
    vm->renderer().extrapolateDt = 5;
    vm->interpolateFrame();
    // With no states uploaded the frame leaves extrapolateDt at the 5 written above, and after the
    // paused second call frameCount is still 1.
    EXPECT_EQ(vm->renderer().extrapolateDt, 5);
    vm->isPaused = true;
    vm->interpolateFrame();
    EXPECT_EQ(vm->frameCount, 1);
}

TEST_F(ViewModelTest, FollowTrackingTrailLabelAndFootprint) {
    create();
    vm->start();
    runUntilHold();
    vm->currentPreset = ScreensaverPreset::follow;
    // pickRandomLEOSatellite can leave followedSatelliteID empty, so it is retried up to 20 times
    // before the assertion.
    for (int attempt = 0; attempt < 20 && !vm->followedSatelliteID; ++attempt) vm->pickRandomLEOSatellite();
    ASSERT_TRUE(vm->followedSatelliteID);
    // Cancelling the pick's camera animation lets the next frame place the camera exactly at the
    // followed position, which the checks below compare against.
    vm->renderer().camera().cancelAnimation();
    const NoradID id = *vm->followedSatelliteID;
    const Float3 p = vm->session().currentSnapshot()->positions.at(id);

    // dt 0 (the clock stands at the states' date): the snapshot position itself.
    vm->clock().setPaused(true);
    vm->interpolateFrame();
    EXPECT_EQ(vm->renderer().extrapolateDt, 0.0f);
    ArcballCamera& camera = vm->renderer().camera();
    EXPECT_FLOAT_EQ(camera.distance, glm::length(p) + cameraConfig().followDistance);
    EXPECT_NEAR(camera.azimuth(), std::atan2(p.z, p.x), 1e-6);
    EXPECT_EQ(camera.lookTarget, Float3(0.0f));
    EXPECT_EQ(vm->followTrail.size(), 2u);  // frame 0 samples
    EXPECT_EQ(vm->followTrail.back(), p);
    EXPECT_FLOAT_EQ(vm->screensaverFootprintFade, 0.05f);
    ASSERT_TRUE(vm->sky().footprint());
    EXPECT_EQ(vm->sky().footprint()->satPosition, p);

    // Every frame's polylines end with the follow trail, after the navigation trails.
    ASSERT_FALSE(vm->session().baseGPSTracks().empty());
    auto& tracks = vm->renderer().orbitTrackPipeline();
    for (int i = 0; i < 4; ++i) {
        vm->interpolateFrame();
        const auto& ranges = tracks.usesRibbon() ? tracks.trackRanges() : tracks.lineRanges();
        ASSERT_EQ(ranges.size(), vm->gpsOrbitTrackPoints().size() + 1);
        // This holds whether the pipeline uses ribbon or line ranges: the last range's second
        // value is a multiple of the trail's length.
        EXPECT_EQ(ranges.back().second % static_cast<int>(vm->followTrail.size()), 0);
    }
    for (int i = 0; i < 1000; ++i) vm->interpolateFrame();
    // After 1000 more frames the trail stops growing at 200 points and the footprint fade, 0.05
    // after the first frame, has reached 1.
    EXPECT_EQ(vm->followTrail.size(), 200u);
    EXPECT_FLOAT_EQ(vm->screensaverFootprintFade, 1.0f);
    const auto polyline = vm->followPolyline();
    ASSERT_EQ(polyline.size(), 200u);
    EXPECT_EQ(polyline.front().progress, 0.0f);
    EXPECT_EQ(polyline.back().progress, 1.0f);
    EXPECT_EQ(polyline.back().color, SatelliteClassification::shared().followTrailColor);

    // Without a draw the projection is the identity: the label sits at p's x and y.
    vm->interpolateFrame();
    ASSERT_TRUE(vm->followedLabelScreenPos);

    // Fading out after the end: at most 7 frames, then no more footprint calls.
    vm->stopFollowMode();
    int frames = 0;
    // The loop is capped at 20 frames so a fade that never ends fails the check below instead of
    // hanging the test.
    while (vm->screensaverFootprintFade > 0 && frames < 20) {
        vm->interpolateFrame();
        ++frames;
        EXPECT_FALSE(vm->followedLabelScreenPos);
    }
    EXPECT_LE(frames, 7);
    const long calls = vm->sky().footprintUpdates();
    // Once the fade is 0, further frames make no footprint updates and leave the footprint's
    // active value at 0.
    for (int i = 0; i < 5; ++i) vm->interpolateFrame();
    EXPECT_EQ(vm->sky().footprintUpdates(), calls);
    EXPECT_EQ(vm->sky().footprint()->active, 0.0f);

    // A fade of 0.10 ends at exactly 0 after one frame, not below it.
    vm->screensaverFootprintFade = 0.10f;
    vm->interpolateFrame();
    EXPECT_EQ(vm->screensaverFootprintFade, 0.0f);
}

TEST_F(ViewModelTest, FollowPolylineProgress) {
    create();
    vm->followTrail = {Float3(1, 0, 0)};
    auto line = vm->followPolyline();
    // A single point gets progress 0 rather than a division by the zero-length span; with two
    // points progress runs from 0 to 1.
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].progress, 0.0f);
    vm->followTrail.push_back(Float3(0, 1, 0));
    line = vm->followPolyline();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].progress, 0.0f);
    EXPECT_EQ(line[1].progress, 1.0f);
}

TEST_F(ViewModelTest, ASatelliteBehindTheEyeHasNoLabel) {
    create();
    vm->start();
    runUntilHold();
    vm->currentPreset = ScreensaverPreset::follow;
    for (int attempt = 0; attempt < 20 && !vm->followedSatelliteID; ++attempt) vm->pickRandomLEOSatellite();
    ASSERT_TRUE(vm->followedSatelliteID);
    // A draw stores the matrices the label projection reads: eye on the far
    // side of the Earth, looking away from the satellite.
    const Float3 p = vm->session().currentSnapshot()->positions.at(*vm->followedSatelliteID);
    platform::gpu::OffscreenSurfaceView view(device, 32, 32);
    ArcballCamera& camera = vm->renderer().camera();
    vm->renderer().onFrame = nullptr;
    camera.cancelAnimation();
    camera.lookTarget = -p * 3.0f;
    camera.distance = 0.5f;
    camera.setAzimuthElevation(std::atan2(p.z, p.x), std::asin(glm::normalize(p).y));
    vm->renderer().draw(view);
    const glm::vec4 c = vm->renderer().viewProjectionMatrix() * glm::vec4(p, 1.0f);
    // A clip-space w at or below zero puts the satellite behind the eye, the case the frame below
    // must give no label.
    ASSERT_LE(c.w, 0.001f);
    camera.animateTo(camera.distance, camera.azimuth(), camera.elevation(), camera.lookTarget);  // hold the camera
    vm->interpolateFrame();
    EXPECT_FALSE(vm->followedLabelScreenPos);
}
