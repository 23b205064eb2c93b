// The web engine's fetch() refuses custom schemes, and the rendering library loads every
// file with it; requests for the page's own scheme go through XMLHttpRequest instead, which
// the engine allows there. Other requests keep the engine's fetch (and its refusals).
(() => {
    const engineFetch = window.fetch.bind(window);
    window.fetch = (input, init = {}) => {
        const request = input instanceof Request ? input : null;
        const url = new URL(request ? request.url : String(input), document.baseURI);
        if (url.protocol !== 'viewer:')
            return engineFetch(input, init);
        return new Promise((resolve, reject) => {
            const xhr = new XMLHttpRequest();
            xhr.open('GET', url.href);
            xhr.responseType = 'arraybuffer';
            const signal = init.signal || (request && request.signal);
            if (signal) {
                if (signal.aborted) {
                    reject(new DOMException('Aborted', 'AbortError'));
                    return;
                }
                signal.addEventListener('abort', () => {
                    xhr.abort();
                    reject(new DOMException('Aborted', 'AbortError'));
                });
            }
            xhr.onload = () => {
                const headers = new Headers();
                const type = xhr.getResponseHeader('content-type');
                if (type)
                    headers.set('content-type', type);
                resolve(new Response(xhr.response, {
                    status: xhr.status >= 200 && xhr.status <= 599 ? xhr.status : 200,
                    headers,
                }));
            };
            xhr.onerror = () => reject(new TypeError('Failed to fetch'));
            xhr.send();
        });
    };
})();
