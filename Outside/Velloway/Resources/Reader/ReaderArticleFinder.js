// The article finder: runs in a page's own content world, finds the element that holds the
// page's article and hands out the article, its title, text, preview image and reading list
// details. It reads the page and never changes it.
(() => {
    "use strict";

    const minimumParagraphLength = 40;
    const minimumArticleTextLength = 400;
    const minimumParagraphCount = 3;
    const textSampleLength = 200;
    const maximumTextSamples = 5;
    // Parts of a page that are not the article, even inside the article element.
    const unlikelyPattern = /(^|[\s_-])(comments?|comment-list|respond|footer|foot|sidebar|aside|nav|menu|share|sharing|social|related|promo|advert|ads?|banner|breadcrumbs?|newsletter|subscribe|cookie)([\s_-]|$)/i;
    const unlikelyTags = new Set(["NAV", "FOOTER", "ASIDE", "FORM", "HEADER"]);
    const droppedTags = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "IFRAME", "FRAME", "OBJECT", "EMBED", "FORM", "INPUT",
        "BUTTON", "SELECT", "TEXTAREA", "NAV", "FOOTER", "ASIDE", "LINK", "META", "BASE", "TEMPLATE", "SVG", "CANVAS"]);

    let pageInformation = {};

    function isUnlikely(element) {
        if (unlikelyTags.has(element.tagName)) return true;
        const marker = (element.id || "") + " " + (typeof element.className === "string" ? element.className : "");
        return unlikelyPattern.test(marker) || element.getAttribute("role") === "complementary" || element.hidden;
    }

    function insideUnlikely(element, root) {
        for (let node = element; node && node !== root; node = node.parentElement)
            if (isUnlikely(node)) return true;
        return false;
    }

    function paragraphs(root) {
        return Array.from(root.querySelectorAll("p, pre, blockquote"))
            .filter(p => p.textContent.trim().length >= minimumParagraphLength && !insideUnlikely(p, root));
    }

    // The element whose paragraphs hold the most text; a paragraph counts fully for its
    // parent and half for its grandparent.
    function findArticleElement() {
        if (!document.body) return null;
        const scores = new Map();
        for (const p of paragraphs(document.body)) {
            const length = p.textContent.trim().length;
            const parent = p.parentElement;
            if (parent) scores.set(parent, (scores.get(parent) || 0) + length);
            const grandparent = parent && parent.parentElement;
            if (grandparent) scores.set(grandparent, (scores.get(grandparent) || 0) + length / 2);
        }
        let best = null;
        let bestScore = 0;
        for (const [element, score] of scores) {
            const weighted = element.matches("article, main, [role=main], [itemprop=articleBody]") ? score * 1.25 : score;
            if (weighted > bestScore) {
                best = element;
                bestScore = weighted;
            }
        }
        if (!best) return null;
        const texts = paragraphs(best);
        const length = texts.reduce((sum, p) => sum + p.textContent.trim().length, 0);
        if (texts.length < minimumParagraphCount || length < minimumArticleTextLength) return null;
        return best;
    }

    function metaContent(selector) {
        const meta = document.querySelector(selector);
        const content = meta && meta.getAttribute("content");
        return content ? content.trim() : "";
    }

    function absoluteURL(text) {
        if (!text) return "";
        try {
            const url = new URL(text, document.baseURI);
            return url.protocol === "http:" || url.protocol === "https:" ? url.href : "";
        } catch (e) {
            return "";
        }
    }

    function articleTitle() {
        const article = findArticleElement();
        const heading = (article && article.querySelector("h1")) || document.querySelector("article h1, main h1, h1");
        const text = heading ? heading.textContent.trim() : "";
        return text || metaContent("meta[property='og:title']") || document.title.trim();
    }

    function byline() {
        const author = metaContent("meta[name=author]");
        if (author) return author;
        const element = document.querySelector("[rel=author], .byline, .author, [itemprop=author]");
        return element ? element.textContent.trim() : "";
    }

    // A copy of the article element with everything that is not article text left out: no
    // scripts, frames, forms, event handlers or script URLs; links and images made absolute.
    function cleanCopy(article) {
        const copy = article.cloneNode(true);
        const title = copy.querySelector("h1");
        if (title && title.textContent.trim() === articleTitle()) title.remove();
        for (const element of Array.from(copy.querySelectorAll("*"))) {
            if (!element.isConnected && element !== copy && !copy.contains(element)) continue;
            if (droppedTags.has(element.tagName.toUpperCase()) || isUnlikely(element)) {
                element.remove();
                continue;
            }
            for (const attribute of Array.from(element.attributes)) {
                const name = attribute.name.toLowerCase();
                if (name.startsWith("on") || name === "style" || name === "srcset" || name === "class" || name === "id") {
                    element.removeAttribute(attribute.name);
                } else if (name === "href" || name === "src") {
                    const url = absoluteURL(attribute.value);
                    if (url) element.setAttribute(attribute.name, url);
                    else element.removeAttribute(attribute.name);
                }
            }
        }
        return copy;
    }

    function nextPageURL() {
        const link = document.querySelector("link[rel~=next], a[rel~=next]");
        const url = link ? absoluteURL(link.getAttribute("href")) : "";
        return url && url !== location.href ? url : "";
    }

    function articleText(includeMetadata) {
        const article = findArticleElement();
        if (!article) return "";
        const body = paragraphs(article).map(p => p.textContent.trim().replace(/\s+/g, " ")).join("\n\n");
        if (!includeMetadata) return body;
        return [articleTitle(), byline(), body].filter(Boolean).join("\n\n");
    }

    globalThis.ReaderArticleFinderJS = Object.freeze({
        isReaderModeAvailable() {
            return findArticleElement() !== null;
        },
        usesSearchEngineOptimizationMetadata() {
            return document.querySelector("script[type='application/ld+json'], meta[property^='og:'], [itemtype*='schema.org']") !== null;
        },
        findTextSamplesByVisualExamination() {
            const samples = [];
            for (const p of document.querySelectorAll("p, li, h1, h2, h3")) {
                if (samples.length >= maximumTextSamples) break;
                const rect = p.getBoundingClientRect();
                if (rect.width <= 0 || rect.height <= 0) continue;
                const text = p.textContent.trim().replace(/\s+/g, " ");
                if (text.length >= minimumParagraphLength) samples.push(text.slice(0, textSampleLength));
            }
            return samples;
        },
        extractCanonicalLink() {
            const link = document.querySelector("link[rel=canonical]");
            return link ? absoluteURL(link.getAttribute("href")) : "";
        },
        updatePageInformation(information) {
            pageInformation = information && typeof information === "object" ? Object.assign({}, information) : {};
        },
        serializableArticle() {
            const article = findArticleElement();
            if (!article) return null;
            return {
                title: articleTitle(),
                byline: byline(),
                siteName: metaContent("meta[property='og:site_name']") || location.hostname,
                url: location.href,
                content: cleanCopy(article).innerHTML,
                nextPageURL: nextPageURL(),
                pageNumber: Number(pageInformation.pageNumber) || 1,
            };
        },
        articleTitle,
        extractedArticleContent() {
            const article = findArticleElement();
            return article ? { title: articleTitle(), text: articleText(false), byline: byline() } : {};
        },
        prepareToTransitionToReader() {},
        previewReaderImageURL() {
            const fromMeta = absoluteURL(metaContent("meta[property='og:image']"));
            if (fromMeta) return fromMeta;
            const article = findArticleElement();
            const image = article && article.querySelector("img[src]");
            return image ? absoluteURL(image.getAttribute("src")) : "";
        },
        unformattedArticleTextContentIncludingMetadata(includeMetadata) {
            return articleText(Boolean(includeMetadata));
        },
        readingListItemInformation() {
            const text = articleText(false);
            return {
                title: articleTitle(),
                previewText: text.slice(0, 300),
                imageURL: this.previewReaderImageURL(),
            };
        },
        baseURI() {
            return document.baseURI;
        },
    });
})();
