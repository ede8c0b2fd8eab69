// Shows a tileset with npm 3d-tiles-renderer and three.js in Debian's chromium, through
// puppeteer-core, and reports what a test checks. It serves tileset_page.html, the tileset's
// directory under /tiles/ and node_modules under /node_modules/ from a loopback HTTP server of
// its own on 127.0.0.1 (an ephemeral port), which it stops at the end; any request elsewhere is
// refused and counted. For each view the page waits until the renderer has loaded every tile
// the view needs, then measures its picture.
// Usage: node tileset_page_driver.js REQUEST.json RESULT.json
//   REQUEST: {"tileset": directory of tileset.json, "page": tileset_page.html, "chromium",
//             "node_modules", "views": ["far", "close", ...], "screenshots": optional directory for
//             a PNG of each view}
//   RESULT: {"outside": [url], "failed": [url and reason], "errors": [console and page errors],
//            "root_loaded", "load_errors", "views": {name: what window.tilesTest.view gives}}
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

const request = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const puppeteer = require(path.join(request.node_modules, "puppeteer-core"));

const TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".mjs": "text/javascript; charset=utf-8",
    ".json": "application/json", ".glb": "model/gltf-binary", ".map": "application/json",
};

// The file a request names under one of the served roots, or null.
function resolve(urlPath) {
    if (urlPath === "/") return request.page;
    for (const [prefix, root] of [["/tiles/", request.tileset], ["/node_modules/", request.node_modules]]) {
        if (!urlPath.startsWith(prefix)) continue;
        const file = path.resolve(root, "." + path.posix.normalize("/" + urlPath.slice(prefix.length)));
        const inside = path.relative(root, file);
        return inside && !inside.startsWith("..") && !path.isAbsolute(inside) ? file : null;
    }
    return null;
}

function serve(req, res) {
    let file = null;
    try {
        file = resolve(decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname));
    } catch (error) {
        file = null;
    }
    if (req.method !== "GET" || file === null) {
        res.writeHead(404).end();
        return;
    }
    fs.readFile(file, (error, bytes) => {
        if (error) {
            res.writeHead(404).end();
            return;
        }
        res.writeHead(200, {"Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
                            "Cache-Control": "no-store"});
        res.end(bytes);
    });
}

async function main() {
    const server = http.createServer(serve);
    await new Promise((done, fail) => {
        server.once("error", fail);
        server.listen(0, "127.0.0.1", done);
    });
    const origin = "http://127.0.0.1:" + server.address().port;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "veldrane-chromium-"));
    const args = ["--headless", "--disable-gpu", "--enable-unsafe-swiftshader", "--use-angle=swiftshader",
                  "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    const result = {outside: [], failed: [], errors: [], views: {}};
    let browser = null;
    try {
        browser = await puppeteer.launch({executablePath: request.chromium, headless: true, userDataDir: profile,
                                          protocolTimeout: 600000, args});
        const page = await browser.newPage();
        await page.setViewport({width: 640, height: 480});  // the page's canvas
        await page.setRequestInterception(true);
        page.on("request", (r) => {
            const url = r.url();
            if (url.startsWith(origin + "/") || url.startsWith("data:")) return r.continue();
            result.outside.push(url);
            return r.abort();
        });
        page.on("requestfailed", (r) => {
            if (!result.outside.includes(r.url())) result.failed.push(r.url() + ": " + (r.failure() || {}).errorText);
        });
        page.on("response", (r) => {
            if (r.status() >= 400) result.failed.push(r.url() + ": status " + r.status());
        });
        page.on("console", (message) => {
            if (message.type() === "error") result.errors.push("console: " + message.text());
        });
        page.on("pageerror", (error) => result.errors.push("page: " + error.message));

        await page.goto(origin + "/?tileset=/tiles/tileset.json", {waitUntil: "load", timeout: 600000});
        // The root tileset in (or refused): the renderer's own events, seen by the page.
        await page.waitForFunction(() => window.tilesTest && (window.tilesTest.state.rootLoaded || window.tilesTest.failed()),
                                   {timeout: 600000, polling: "raf"});
        result.root_loaded = await page.evaluate(() => window.tilesTest.state.rootLoaded);
        if (result.root_loaded) {
            for (const name of request.views) {
                result.views[name] = await page.evaluate((view) => window.tilesTest.view(view), name);
                if (request.screenshots)
                    await page.screenshot({path: path.join(request.screenshots, name + ".png"), type: "png"});
            }
        }
        result.load_errors = await page.evaluate(() => window.tilesTest.state.loadErrors);
    } finally {
        if (browser) await browser.close();
        fs.rmSync(profile, {recursive: true, force: true});
        server.closeAllConnections();
        await new Promise((done) => server.close(done));
    }
    fs.writeFileSync(process.argv[3], JSON.stringify(result));
}

main().catch((error) => {
    console.error(String(error && error.stack || error));
    process.exit(1);
});
