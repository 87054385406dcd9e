// Loads the page's module under Node and each named scene in it; fails
// naming the scene and its error line when one is refused.
// Usage: node module_test.mjs path/to/quorvel.js SCENE...
import { createRequire } from "node:module";
import path from "node:path";

// The loader takes fetch() for a browser's; under Node it reads the file.
delete globalThis.fetch;
const [modulePath, ...scenes] = process.argv.slice(2);
const Quorvel = createRequire(import.meta.url)(path.resolve(modulePath));
const folder = path.dirname(path.resolve(modulePath));
const module = await Quorvel({ locateFile: (file) => path.join(folder, file) });
let failed = 0;
for (const name of scenes) {
  const objects = module.ccall("quorvel_scene_load", "number", ["string"], [name]);
  if (objects > 0) {
    console.log(`${name}: ${objects} objects`);
  } else {
    console.log(`${name}: refused: ${module.ccall("quorvel_scene_error", "string", [], [])}`);
    failed += 1;
  }
}
console.log(`${scenes.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
