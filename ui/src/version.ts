// The product's identity as the pages show it; the version matches the build
// configuration of the application.
export const PRODUCT_TITLE = "Zentaro Corvane";
export const PRODUCT_TAGLINE = "Mail backup, export & migration";
export const APP_VERSION = "1.1.0";
export const MAKER_NAME = "Zentaro Software";
export const MAKER_SITE = "https://www.zentaro.com/";
export const SUPPORT_MAIL = "mailto:support@zentaro.com";
