// Runs the 3D Tiles validator on each tileset.json named on the command line, its tiles'
// content included. Prints one summary line per tileset and its report when it has an error
// or a warning; exits 1 when any has one.
// Usage: node tools/node/validate-tileset.js TILESET.json ...
"use strict";
const { Validators } = require("3d-tiles-validator");

async function main(files) {
    let failed = false;
    for (const file of files) {
        const result = await Validators.validateTilesetFile(file);
        console.log(`${file}: ${result.numErrors} errors, ${result.numWarnings} warnings, ${result.numInfos} infos`);
        if (result.numErrors > 0 || result.numWarnings > 0) {
            console.log(result.serialize());
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

main(process.argv.slice(2)).then((status) => process.exit(status), (error) => {
    console.error(String(error));
    process.exit(2);
});
