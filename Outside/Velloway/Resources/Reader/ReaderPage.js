// The reader page's own (page) world. Its one function is the reader page's call for rich
// forms of the short posts an article embeds. A rich form needs the posting site's own
// scripts and frames, which the reader page never loads (its content security policy allows
// neither), so the simple form the article carries stays as it is and the answer, the number
// of posts replaced, is always 0.
(() => {
    "use strict";
    globalThis.replaceSimpleTweetsWithRichTweets = function replaceSimpleTweetsWithRichTweets() {
        return 0;
    };
})();
