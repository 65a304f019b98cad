#pragma once
// Where the picture lies in the client area, and the window size that suits a picture.

struct VideoRect {
    float x = 0;
    float y = 0;
    float width = 1;
    float height = 1;
};

// The whole client area as a viewport (each side at least 1).
VideoRect full_viewport(int clientWidth, int clientHeight);

// The video rectangle for a picture of videoWidth x videoHeight (0 when there is none). The picture
// is boxed to 16:9 and scaled to fit; in a window it is never enlarged, in full screen it is.
VideoRect compute_video_rect(int clientWidth, int clientHeight, int videoWidth, int videoHeight, bool stretchToFill,
                             bool fullScreen);

struct ClientSize {
    int width = 0;
    int height = 0;
};

// Whether the window should be sized to the picture now.
bool window_fit_due(bool fullScreen, bool fittedToVideo, int videoWidth, int videoHeight);

// Client size for a picture on a work area: at most 88% of its height and 92% of its width, and
// never above the picture's own size.
ClientSize fitted_client_size(int workWidth, int workHeight, int videoWidth, int videoHeight);

struct WindowOrigin {
    int x = 0;
    int y = 0;
};

// Top-left corner that centres a window of the given outer size in the work area.
WindowOrigin centre_in_work_area(int workLeft, int workTop, int workWidth, int workHeight, int windowWidth,
                                 int windowHeight);
