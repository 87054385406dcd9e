#pragma once
/* The page's services as C functions, named by service and verb.

   Imports: each service's JavaScript library of the same name (frames.js,
   display.js, input.js, camera.js, decoder.js, video.js, hall.js, page.js)
   gives the functions below; the C++ driver beside it is their only
   caller. A library calls back through the function pointer it was
   handed, with the context handed with it, on the page's main thread. JavaScript keeps no state that the engine owns.

   Exports: what the page's HTML calls in the module (quorvel_page_start,
   quorvel_scene_*). Texts are UTF-8 and NUL-terminated; a returned text
   stays valid until the next call of the same service. */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- frames: one call per display refresh (requestAnimationFrame), with
   its time stamp in milliseconds; visible 0 while the page is hidden. */
typedef void (*quorvel_frames_tick)(void* context, double milliseconds);
typedef void (*quorvel_frames_visible)(void* context, int visible);
void quorvel_frames_start(quorvel_frames_tick tick, quorvel_frames_visible visible, void* context);

/* ---- display: the canvas. Sizes and places in canvas pixels (origin
   top-left); colours as 0..255; angles in degrees clockwise. */
void quorvel_display_size(int* width, int* height);
void quorvel_display_begin(int red, int green, int blue);
void quorvel_display_fill(float x, float y, float width, float height, float angle, int red, int green, int blue,
                          int alpha);
/* The width in pixels of one line of text drawn `pixels` high. */
float quorvel_display_measure(const char* text, int pixels);
/* One line centred on (x, y); `rim`: outlined so that it reads over pictures. */
void quorvel_display_text(const char* text, float x, float y, int pixels, float angle, int red, int green, int blue,
                          int alpha, int rim);
/* RGBA pixels (top row first) that stay put until `version` changes; drawn
   into the box, mirrored by negative `flip_x` / `flip_y`. */
void quorvel_display_picture(const void* picture, const unsigned char* rgba, int picture_width, int picture_height,
                             double version, float x, float y, float width, float height, float angle, int flip_x,
                             int flip_y);
/* What the video of `player` shows now, drawn into the box (nothing until
   it has a picture). */
void quorvel_display_video(int player, float x, float y, float width, float height, float angle);
void quorvel_display_end(void);

/* ---- input: presses on the canvas (0 down, 1 up, 2 cancelled) in canvas
   pixels, and the text of the typing field as it changes. */
typedef void (*quorvel_input_pointer)(void* context, int what, float x, float y);
typedef void (*quorvel_input_typed)(void* context, const char* text);
void quorvel_input_listen(quorvel_input_pointer pointer, quorvel_input_typed typed, void* context);
/* The typing field over a box of the canvas, holding `text`; secret: its
   characters are not shown. */
void quorvel_input_focus(float x, float y, float width, float height, const char* text, int secret);
void quorvel_input_blur(void);

/* ---- hall: the WebSocket to the hall service at the page's own origin. */
typedef void (*quorvel_hall_opened)(void* context, int socket);
typedef void (*quorvel_hall_received)(void* context, int socket, const char* text);
typedef void (*quorvel_hall_closed)(void* context, int socket, const char* why);
/* Opens `url` after `delay` milliseconds; the socket's number, which its
   calls back carry (a socket closed by quorvel_hall_close calls back no
   more). */
int quorvel_hall_open(const char* url, int delay, quorvel_hall_opened opened, quorvel_hall_received received,
                      quorvel_hall_closed closed, void* context);
void quorvel_hall_send(int socket, const char* text);
void quorvel_hall_close(int socket);

/* ---- camera: the browser's camera (the rear one on a phone), asked for
   at open (again after close; open while open does nothing), its stream
   stopped at close and when the page is left. frame: -1 when it failed
   (error says why), 0 while it has no picture, else the number of its
   newest picture (it changes when a new one is presented) and its size;
   pixels: that picture as RGBA. */
void quorvel_camera_open(void);
void quorvel_camera_close(void);
int quorvel_camera_frame(int* width, int* height);
void quorvel_camera_pixels(unsigned char* rgba, int width, int height);
const char* quorvel_camera_error(void);

/* ---- decoder: zxing-wasm's reader, loaded from the page's own folder.
   read takes the RGBA picture, which stays put until `done` is called,
   and calls `done` when the read has finished: outcome 1 with the code's
   text, 0 when nothing was found, -1 with the library's message. */
#define QUORVEL_DECODER_QR_ONLY 1u
#define QUORVEL_DECODER_TRY_HARDER 2u
#define QUORVEL_DECODER_TRY_ROTATE 4u
#define QUORVEL_DECODER_TRY_DOWNSCALE 8u
typedef void (*quorvel_decoder_done)(void* context, int ticket, int outcome, const char* text);
void quorvel_decoder_read(const unsigned char* rgba, int width, int height, unsigned flags, quorvel_decoder_done done,
                          void* context, int ticket);

/* ---- video: clips in the browser's video elements, their sound with
   them; quorvel_display_video draws one. open: an element for the clip at
   `url` (relative to the page), by number. follow: the element plays or
   pauses, and is moved to `seconds` of the clip when it is further off
   than `slack` seconds. */
int quorvel_video_open(const char* url);
void quorvel_video_follow(int video, int playing, double seconds, double slack);
void quorvel_video_close(int video);

/* ---- page: a line about the page's state beside the canvas ("" none). */
void quorvel_page_status(const char* text);

/* ---- exports */

/* Starts the engine on the page's settings (JSON: "website", optional
   "start_scene", "hall" the service's URL, "room" {"live", "others"});
   0 when it runs, else -1 and quorvel_page_error says why. */
int quorvel_page_start(const char* settings_json);
const char* quorvel_page_error(void);

/* What the page shows now, as JSON: {"scene", "texts" by object (as shown:
   a secret's characters as bullets), "scales" (by object, the x scale of
   those not at 1), "surfaces" (the objects whose mesh shows),
   "room_emoji"}; for tests and tools. */
const char* quorvel_page_state(void);

/* The module's time of each frame since the last call (the engine's whole
   frame, drawing included), as a JSON array of milliseconds; for
   benchmarks. */
const char* quorvel_page_frame_times(void);

/* Loads /scenes/NAME.json (the page's scenes, preloaded into the module's
   files) and checks it whole against the registry of every behaviour class:
   its number of objects, or -1 when it was refused (scene_error says why). */
int quorvel_scene_load(const char* name);

/* The line that refused the last scene load; "" when it loaded. */
const char* quorvel_scene_error(void);

#ifdef __cplusplus
}
#endif
