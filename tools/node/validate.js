// Runs the Khronos glTF validator on each file named on the command line. Prints one
// summary line per file and every error and warning; exits 1 when any file has one.
// Usage: node tools/node/validate.js FILE.glb ...
"use strict";
const fs = require("fs");
const validator = require("gltf-validator");

async function main(files) {
    let failed = false;
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: file,
            maxIssues: 0,  // every issue
        });
        const issues = report.issues;
        console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                    `${issues.numInfos} infos, ${issues.numHints} hints`);
        for (const message of issues.messages)
            if (message.severity <= 1)
                console.log(`  ${message.severity === 0 ? "error" : "warning"} ${message.code} at ` +
                            `${message.pointer || message.offset}: ${message.message}`);
        failed = failed || issues.numErrors > 0 || issues.numWarnings > 0;
    }
    return failed ? 1 : 0;
}

main(process.argv.slice(2)).then((status) => process.exit(status), (error) => {
    console.error(String(error));
    process.exit(2);
});
