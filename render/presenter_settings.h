#pragma once
// The few settings the presenter reads, copied from the settings block by the main window whenever
// they change, plus the window state it needs (full screen).

struct PresenterSettings {
    bool regionH264 = false;    // the centre region comes as H.264 video
    bool mustSync = false;      // the full picture must stay in step with the H.264 region
    bool centreOnly = false;    // only the centre region is sent as video
    int videoPosition = 1;      // 0 centre, 1 bottom
    int screenFps = 144;        // capture frame rate: sets the pairing tolerance
    bool stretchToFill = true;  // fill the client area whatever the picture's aspect
    bool fullScreen = false;

    bool centre_only_layout() const { return regionH264 && centreOnly && videoPosition == 0; }
    // Main and centre-region pictures are shown only as pairs with matching capture times.
    bool synchronised() const { return regionH264 && mustSync && !centre_only_layout(); }
};
