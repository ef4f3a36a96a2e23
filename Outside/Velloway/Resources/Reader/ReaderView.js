// The reader page's own script, in the reader view world: it asks the native side for the
// article the article web view holds and shows it, page after page for an article split over
// several pages, in the theme and font of the reader's configuration.
(() => {
    "use strict";

    const handler = () => globalThis.lumora.messageHandlers.LumoraReaderView;
    const post = body => handler().postMessage(body);
    const maximumPages = 10;

    let active = true;
    let stopped = false;
    let loadedURLs = new Set();
    let configuration = {};
    let summary = null;

    function applyConfiguration() {
        const style = document.documentElement.style;
        const set = (name, value) => { if (typeof value === "string" && value) style.setProperty(name, value); };
        set("--page", configuration.themeColor);
        set("--surround", configuration.backgroundColor);
        set("--text", configuration.textColor);
        set("--link", configuration.linkColor);
        set("--font", configuration.fontFamily);
        if (typeof configuration.fontSize === "number" && configuration.fontSize > 0) style.setProperty("--size", configuration.fontSize + "px");
        document.documentElement.dataset.theme = String(configuration.theme ?? 0);
    }

    // The content arrives sanitised by the native side; it is parsed here into an inert
    // document first so nothing in it runs while it is moved into the page.
    function appendPage(article) {
        const parsed = new DOMParser().parseFromString("<body>" + (article.content || "") + "</body>", "text/html");
        const page = document.createElement("div");
        page.className = "page";
        page.dataset.pageNumber = String(article.pageNumber || loadedURLs.size);
        for (const node of Array.from(parsed.body.childNodes)) page.appendChild(document.importNode(node, true));
        document.getElementById("article-content").appendChild(page);
    }

    async function loadNextPages(article) {
        let next = article;
        while (!stopped && next && next.nextPageURL && !loadedURLs.has(next.nextPageURL) && loadedURLs.size < maximumPages) {
            const url = next.nextPageURL;
            loadedURLs.add(url);
            try {
                next = await post({ command: "fetchArticle", url, pageInformation: { pageNumber: loadedURLs.size } });
            } catch (error) {
                post({ command: "logError", body: String(error) });
                return;
            }
            if (!next || stopped) return;
            appendPage(next);
        }
    }

    async function loadNewArticle() {
        stopped = false;
        loadedURLs = new Set();
        const content = document.getElementById("article-content");
        content.textContent = "";
        const context = await post({ command: "initialize" });
        if (context && typeof context.configuration === "object") {
            configuration = context.configuration || {};
            applyConfiguration();
        }
        const article = await post({ command: "callArticleFinder", method: "serializableArticle" });
        if (!article) {
            document.documentElement.dataset.readerState = "empty";
            return;
        }
        document.title = article.title || "Reader";
        document.getElementById("article-title").textContent = article.title || "";
        document.getElementById("article-metadata").textContent = [article.byline, article.siteName].filter(Boolean).join(" · ");
        loadedURLs.add(article.url);
        appendPage(article);
        await loadNextPages(article);
        document.documentElement.dataset.readerState = "loaded";
    }

    let scrollTimer = null;
    addEventListener("scroll", () => {
        clearTimeout(scrollTimer);
        scrollTimer = setTimeout(() => post({ command: "didScroll", scrollPosition: { x: scrollX, y: scrollY } }), 100);
    });

    function summaryElement() {
        let element = document.getElementById("article-summary");
        if (!element) {
            element = document.createElement("section");
            element.id = "article-summary";
            element.hidden = true;
            document.getElementById("article-metadata").after(element);
        }
        return element;
    }

    globalThis.ReaderJS = Object.freeze({
        setReaderIsActive(flag) { active = Boolean(flag); document.documentElement.dataset.readerActive = String(active); },
        loadNewArticle() { return loadNewArticle().catch(error => post({ command: "logError", body: String(error) })); },
        stopLoadingNextPage() { stopped = true; },
        // The document element's markup: nodes do not travel between web views, text does.
        serializedDocumentElementForPrintingOrMailing() {
            const copy = document.documentElement.cloneNode(true);
            for (const element of copy.querySelectorAll("script")) element.remove();
            return copy.innerHTML;
        },
    });
    globalThis.setConfiguration = value => { configuration = value && typeof value === "object" ? value : {}; applyConfiguration(); };
    globalThis.setArticleLocale = locale => { if (typeof locale === "string") document.documentElement.lang = locale; };
    globalThis.setArticleSummary = text => { summary = typeof text === "string" ? text : null; summaryElement().textContent = summary || ""; };
    globalThis.setOnDeviceSummaryButtonWithTitle = title => { summaryElement().dataset.buttonTitle = String(title ?? ""); };
    globalThis.updateSummaryTextVisibility = visible => { summaryElement().hidden = !visible; };
    globalThis.insertSummaryTextPlaceholder = () => { summaryElement().textContent = "…"; };
    globalThis.resetToSummarizeButton = () => { summary = null; summaryElement().textContent = ""; summaryElement().hidden = true; };
    globalThis.beginReaderSummarization = () => { summaryElement().dataset.summarizing = "true"; };
    globalThis.scrollToSummary = () => { summaryElement().scrollIntoView(); };

    ReaderJS.loadNewArticle();
})();
