#pragma once
/* What the page's JavaScript calls in the module: C functions named by
   service and verb. Texts are UTF-8 and NUL-terminated; a returned text
   stays valid until the next call of the same service. */

#ifdef __cplusplus
extern "C" {
#endif

/* Loads /scenes/NAME.json (the page's scenes, preloaded into the module's
   files) and checks it whole against the registry of every behaviour class:
   its number of objects, or -1 when it was refused (scene_error says why). */
int quorvel_scene_load(const char* name);

/* The line that refused the last scene load; "" when it loaded. */
const char* quorvel_scene_error(void);

#ifdef __cplusplus
}
#endif
