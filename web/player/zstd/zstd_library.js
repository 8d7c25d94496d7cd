// zstd_library.js: qv_zstd_decompress for zstd_js.cpp, over fzstd (qvFzstd,
// put in front of the player by the build). Never writes past `capacity`.
mergeInto(LibraryManager.library, {
  qv_zstd_decompress: function(dst, capacity, src, size) {
    try {
      var input = HEAPU8.slice(src, src + size);
      var out = qvFzstd.decompress(input, new Uint8Array(capacity));
      if (out.length > capacity) return -1;
      HEAPU8.set(out, dst);
      return out.length;
    } catch (e) {
      return -1;
    }
  },
});
