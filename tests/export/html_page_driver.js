// Opens an exported html page in Debian's chromium through puppeteer-core and reports what a
// test checks: the requests the page made beyond itself, console and page errors, the
// counts of window.veldrane, heightAt at given points, the hover line with the pointer over
// the world, and measures of screenshots as the
// page starts, after each toggle and after a resize. The test compares them with the package.
// Usage: node html_page_driver.js REQUEST.json RESULT.json
//   REQUEST: {"page", "chromium", "node_modules", "points": [[x_m, z_m], ...],
//             "viewport": [w, h], "resize": [w, h], "screenshot": optional PNG path (with the
//             page's panels, pointer over the middle)}
//   RESULT also gives ready_seconds, from opening the page to window.veldrane.ready.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");

const request = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const puppeteer = require(path.join(request.node_modules, "puppeteer-core"));

// The RGB(A) pixels of a PNG as chromium writes screenshots: 8 bits a channel, not interlaced.
function decodePng(bytes) {
    let offset = 8;
    let width = 0, height = 0, channels = 0;
    const data = [];
    while (offset < bytes.length) {
        const length = bytes.readUInt32BE(offset);
        const type = bytes.toString("latin1", offset + 4, offset + 8);
        const body = bytes.subarray(offset + 8, offset + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[12] !== 0) throw new Error("unexpected PNG format");
            channels = {2: 3, 6: 4}[body[9]];
            if (!channels) throw new Error("unexpected PNG colour type " + body[9]);
        } else if (type === "IDAT") {
            data.push(body);
        }
        offset += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(height * stride);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? pixels[y * stride + x - channels] : 0;
            const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
            let value = line[x];
            if (filter === 1) value += a;
            else if (filter === 2) value += b;
            else if (filter === 3) value += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            pixels[y * stride + x] = value & 255;
        }
    }
    return {width, height, channels, pixels};
}

// Measures of a picture, and the share of its pixels that differ from `base`.
function measure(image, base) {
    const {width, height, channels, pixels} = image;
    const colours = new Set();
    let sum = 0, squares = 0, background = 0, changed = 0;
    let backgroundInLastColumns = 0, lastColumnPixels = 0;
    for (let i = 0; i < width * height; ++i) {
        const r = pixels[i * channels], g = pixels[i * channels + 1], b = pixels[i * channels + 2];
        colours.add((r << 16) | (g << 8) | b);
        const luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        sum += luminance;
        squares += luminance * luminance;
        // The page's clear colour, or black where nothing was drawn at all.
        const empty = (r === 0x20 && g === 0x24 && b === 0x2a) || (r === 0 && g === 0 && b === 0);
        if (empty) background += 1;
        if (i % width >= width - width / 10) {
            lastColumnPixels += 1;
            if (r === 0 && g === 0 && b === 0) backgroundInLastColumns += 1;
        }
        if (base && base.width === width && base.height === height) {
            const j = i * base.channels;
            if (Math.abs(base.pixels[j] - r) + Math.abs(base.pixels[j + 1] - g) + Math.abs(base.pixels[j + 2] - b) > 24) changed += 1;
        }
    }
    const count = width * height;
    const mean = sum / count;
    return {
        width, height,
        distinct_colours: colours.size,
        luminance_stddev: Math.sqrt(Math.max(0, squares / count - mean * mean)),
        empty_share: background / count,
        black_share_of_east_tenth: backgroundInLastColumns / lastColumnPixels,
        changed_share: base ? changed / count : 0,
    };
}

async function main() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "veldrane-chromium-"));
    const browser = await puppeteer.launch({
        executablePath: request.chromium,
        headless: true,
        userDataDir: profile,
        protocolTimeout: 600000,
        args: ["--headless=new", "--no-sandbox", "--enable-unsafe-swiftshader", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run"],
    });
    const result = {requests: [], errors: [], heights: [], pictures: {}};
    try {
        const page = await browser.newPage();
        const url = "file://" + request.page;
        await page.setRequestInterception(true);
        page.on("request", (r) => {
            if (r.url() === url) return r.continue();
            result.requests.push(r.url());
            return r.abort();
        });
        page.on("console", (message) => {
            if (message.type() === "error") result.errors.push("console: " + message.text());
        });
        page.on("pageerror", (error) => result.errors.push("page: " + error.message));
        await page.setViewport({width: request.viewport[0], height: request.viewport[1]});
        const opened = Date.now();
        await page.goto(url, {waitUntil: "load", timeout: 600000});
        await page.waitForFunction(() => window.veldrane && window.veldrane.ready === true, {timeout: 600000, polling: "raf"});
        result.ready_seconds = (Date.now() - opened) / 1000;
        result.veldrane = await page.evaluate(() => {
            const v = window.veldrane;
            return {ready: v.ready, patches: v.patches, terrain_triangles: v.terrain_triangles, stride: v.stride,
                    scenery_items: v.scenery_items, heightAt: typeof v.heightAt};
        });
        // NaN travels as null.
        result.heights = await page.evaluate((points) => points.map(([x, z]) => {
            const h = window.veldrane.heightAt(x, z);
            return Number.isNaN(h) ? null : h;
        }), request.points);

        // Waits until the page has drawn a frame after `change`, and that frame is shown.
        const afterFrame = async (change) => {
            const before = await page.evaluate(() => window.veldrane.frames);
            await change();
            await page.waitForFunction((n) => window.veldrane.frames > n, {timeout: 600000, polling: "raf"}, before);
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        };
        const picture = async () => decodePng(Buffer.from(await page.screenshot({type: "png"})));

        // The pointer over the middle of the window, where the world lies after a reset.
        await page.mouse.move(request.viewport[0] / 2, request.viewport[1] / 2);
        await page.waitForFunction(() => document.getElementById("hover").textContent.startsWith("x "),
                                   {timeout: 600000, polling: "raf"});
        result.hover = await page.evaluate(() => document.getElementById("hover").textContent);
        if (request.screenshot) fs.writeFileSync(request.screenshot, await page.screenshot({type: "png"}));
        await page.mouse.move(0, 0);

        // Text stays out of the pictures: the panels are hidden while they are taken.
        await afterFrame(() => page.evaluate(() => {
            document.getElementById("ui").style.visibility = "hidden";
            window.dispatchEvent(new Event("resize"));
        }));
        const initial = await picture();
        result.pictures.initial = measure(initial, null);
        for (const toggle of ["water", "scenery", "outlines"]) {
            const click = () => page.evaluate((id) => document.getElementById(id).click(), "toggle-" + toggle);
            await afterFrame(click);
            result.pictures[toggle] = measure(await picture(), initial);
            await afterFrame(click);
        }
        await afterFrame(() => page.evaluate(() => {
            const slider = document.getElementById("exaggeration");
            slider.value = "4";
            slider.dispatchEvent(new Event("input"));
        }));
        result.pictures.exaggeration = measure(await picture(), initial);
        await afterFrame(() => page.setViewport({width: request.resize[0], height: request.resize[1]}));
        result.pictures.resized = measure(await picture(), null);
    } finally {
        await browser.close();
        fs.rmSync(profile, {recursive: true, force: true});
    }
    fs.writeFileSync(process.argv[3], JSON.stringify(result));
}

main().catch((error) => {
    console.error(String(error && error.stack || error));
    process.exit(1);
});
