// Base64 (standard alphabet, "=" padding, no line breaks) and the library's
// symmetric string scrambler, with which settings files keep stored secrets
// in an obscured text form.
#pragma once

#include <cstddef>

// Encodes len bytes into out (zero-filled first). Groups that no longer fit
// with their terminating NUL are dropped; 1, or 0 for NULL in or out.
int TENVEncodingBase64Encode(const void* in, size_t len, char* out, size_t outSize, int stopAtNul);

// The same into one process-wide 3072-byte buffer, overwritten by every call.
char* TENVEncodingBase64EncodeStatic(const void* in, size_t len, int stopAtNul);
char* TENVEncodingBase64EncodeSz(const char* in, size_t len);
char* TENVEncodingBase64EncodeBuf(const void* in, size_t len);

// *outLen: capacity of out on entry, bytes written on return. 1 when the whole
// input decoded in complete groups of four, else 0.
int TENVEncodingBase64Decode(const char* in, size_t n, void* out, int* outLen);

// One operation both scrambles and unscrambles. *outLen: capacity of out on
// entry, len on return; 0 or -1.
int TENVBufCrypt(const void* in, int len, void* out, int* outLen);
int TENVBufEncrypt(const void* in, int len, void* out, int* outLen);
int TENVBufDecrypt(const void* in, int len, void* out, int* outLen);
int TENVStrCrypt(const char* in, char* out, int outSize);

// Plain text to scrambled Base64 text and back; out, or NULL.
char* TLIBCryptSzEncrypt(const char* szPlain, char* szEncrypted, size_t outSize);
char* TLIBCryptSzDecrypt(const char* szEncrypted, char* szPlain, size_t outSize);
